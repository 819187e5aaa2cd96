#pragma once

#include "core/app_handle.hpp"
#include "platform/process.hpp"

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

// Installation through the model server's own Linux install script. The blocking steps run on the
// async runtime's blocking pool; the command in src/commands strings them together.
namespace tolvane::ollama {

// The stage word that a trimmed script line announces ("downloading", "installing", "starting"),
// or none.
std::optional<std::string_view> install_stage_for_line(std::string_view line);

// Downloads the script from the configured address into `dir` and answers the saved file. The whole
// script is on disk before anything runs it.
std::expected<std::filesystem::path, std::string> download_install_script(const std::filesystem::path& dir);

// Starts /bin/sh on the script, through pkexec when this program is not root and pkexec exists (the
// script installs system-wide), with stdout and stderr merged into one pipe. The error is the
// system's description.
std::expected<platform::PipedChild, std::string> start_install_script(const std::filesystem::path& script);

// Reads the script's output to its end, sending "ps-install-line" for every non-empty trimmed line
// and then its "ps-install-stage" when it names one, closes the pipe and waits for the script.
// Lines that are not UTF-8 are skipped. Answers the exit status or the system's text of the wait.
std::expected<platform::ExitCode, std::string> run_install_script(platform::PipedChild child, AppHandle& app);

// Makes sure a server answers after the installation: ten probes 500 ms apart; then "starting",
// a start of "ollama serve" recorded as owned, and up to thirty probes 1 s apart. True when a
// server answered.
bool start_ollama_serve(AppHandle& app);

} // namespace tolvane::ollama
