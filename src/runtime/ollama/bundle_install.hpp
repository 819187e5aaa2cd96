#pragma once

#include "platform/process.hpp"
#include "runtime/ollama/file_download.hpp"

#include <expected>
#include <filesystem>
#include <string>

// The per-user installation of the model server from its Linux bundle: download, digest check,
// extraction into ~/.local. Blocking steps; the commands in src/commands string them together.
namespace tolvane::ollama {

// Downloads the configured bundle into `dir` and checks it against the pinned SHA-256 before
// answering its path. `downloaded` hears the final byte count once the body is complete, before the
// check. A bundle whose digest differs is deleted and the call fails.
std::expected<std::filesystem::path, std::string> download_bundle(const std::filesystem::path& dir,
    const DownloadProgress& progress = {}, const std::function<void(std::uint64_t)>& downloaded = {});

// Unpacks the bundle into "$HOME/.local" (creating it), so the program lands in ~/.local/bin. Answers
// tar's exit status, or the system's text when tar cannot run.
std::expected<platform::ExitCode, std::string> extract_bundle(const std::filesystem::path& bundle);

// Thirty rounds of: wait 1 s, probe. True at the first answer. Starts and records nothing.
bool wait_for_ollama();

} // namespace tolvane::ollama
