#pragma once

#include <atomic>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

// The model server that this program started (or adopted at start-up), its marker file
// "runtime.pid" in the data folder, and the commands that start and find the server.
namespace tolvane::ollama {

// Process-wide record of the owned server. Writers store `pid` and then `owned`; the stop at window
// close reads `owned` and then `pid`. Nothing resets it: after a stop it still names the old pid,
// which the identity check before any kill makes harmless. No lock; any thread.
struct OwnedOllamaProcess {
    std::atomic<bool> owned{ false };
    std::atomic<std::uint32_t> pid{ 0 };
};

OwnedOllamaProcess& owned_ollama_process();

// Stores `pid` and then owned = true.
void record_owned_ollama(std::uint32_t pid);

// "<data folder>/runtime.pid", or none when the data folder cannot be resolved.
std::optional<std::filesystem::path> runtime_pid_path();

// Writes the decimal digits of `pid` (nothing else) as the marker, replacing the old one atomically
// so that a crash never leaves half a number. Failures are ignored.
void write_runtime_pid(std::uint32_t pid);

// Deletes the marker; failures (a missing file included) are ignored.
void remove_runtime_pid();

// The pid that a marker's text names: white space trimmed at both ends, an optional "+", then one or
// more ASCII digits up to 4294967295. Anything else is none.
std::optional<std::uint32_t> parse_runtime_pid(std::string_view text);

// True when `pid` is, right now, a running "ollama serve" process of this user. Every kill of a pid
// taken from the marker or from OwnedOllamaProcess is preceded by this check, because the pid may
// have been given to another program since.
bool is_live_ollama_serve(std::uint32_t pid);

// Ends the server `pid` and everything it started, but only when it is still a live "ollama serve"
// of this user; otherwise nothing is killed. The error is the system's description.
std::expected<void, std::string> kill_owned_server(std::uint32_t pid);

// "$HOME/.local/bin/ollama", where the per-user installation puts the program; none without HOME.
std::optional<std::filesystem::path> per_user_ollama_path();

// Starts "ollama serve" in the background: the program found through PATH, else the per-user copy
// when that exists. Answers its pid or the system's description of the PATH failure. Records nothing.
std::expected<std::uint32_t, std::string> spawn_ollama_serve();

// True when "ollama --version" (through PATH, else the per-user copy) runs and exits with code 0.
bool is_ollama_installed();

// "Ollama already running" when a server answers the quick probe; else starts one, records it as
// owned, writes the marker and answers "Ollama started"; "Failed: " + the system's text when it
// cannot be started.
std::expected<std::string, std::string> start_ollama();

// Ends the owned server (the window-close hook). Nothing when no server is owned; otherwise the
// server is killed when it is still ours and the marker is deleted in every case. The error is
// "Failed to kill Ollama: " + the system's text.
std::expected<void, std::string> stop_owned_ollama();

} // namespace tolvane::ollama
