/*
 * Decides at start-up what to do with a server left over from an earlier session, going by the pid
 * in the marker file. A dead or foreign pid just loses its marker, a healthy server is adopted,
 * and one that is alive but does not answer properly is killed and replaced. It blocks for the
 * probes and the pause.
 */
#include "runtime/ollama/recovery.hpp"

#include "core/diagnostics.hpp"
#include "platform/file_io.hpp"
#include "runtime/ollama/health_check.hpp"
#include "runtime/ollama/owned_process.hpp"

#include <fmt/format.h>

#include <chrono>
#include <thread>

namespace tolvane::ollama {
namespace {

// A marker is a handful of digits; anything this long cannot be one.
constexpr std::size_t MARKER_READ_LIMIT = 4096;

std::optional<std::string> read_marker(const std::filesystem::path& path)
{
    // The extra byte lets the caller tell a marker of exactly 4096 bytes from a longer one.
    return platform::read_small_file(path, MARKER_READ_LIMIT + 1);
}

} // namespace

void recover_owned_ollama()
{
    const auto path = runtime_pid_path();
    if (!path)
        return;
    const auto text = read_marker(*path);
    if (!text || text->size() > MARKER_READ_LIMIT)
        return;
    const auto pid = parse_runtime_pid(*text);
    if (!pid)
        return;
    if (*pid == 0) {
        remove_runtime_pid();
        return;
    }
    if (!is_live_ollama_serve(*pid)) {
        diag_line(
            fmt::format("[Tolvane runtime] cleared stale owned-pid marker (pid {} not an active ollama.exe)", *pid));
        remove_runtime_pid();
        return;
    }
    // The marker stays in place after adoption, so a further session can find the same server.
    if (ollama_full_health_check()) {
        record_owned_ollama(*pid);
        diag_line(fmt::format("[Tolvane runtime] re-adopted owned Ollama from prior session (pid {})", *pid));
        return;
    }
    diag_line(fmt::format("[Tolvane runtime] restarting stale owned Ollama (pid {} alive but unhealthy)", *pid));
    (void)kill_owned_server(*pid);
    // Removed before the start, which writes a marker of its own; a later removal would delete the
    // new one.
    remove_runtime_pid();
    // The start begins with a quick probe; if the old server still accepted connections then, no
    // replacement would be started.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    if (const auto started = start_ollama())
        diag_line("[Tolvane runtime] spawned replacement ollama serve after stale-owned recovery");
    else
        diag_line("[Tolvane runtime] could not spawn replacement ollama serve: " + started.error());
}

} // namespace tolvane::ollama
