/*
 * Starts, finds and stops the model server and remembers which process belongs to this program.
 * The memory is twofold: an in-process record for the stop at window close, and a marker file that
 * outlasts the program and lets a later session pick the server up again. Starting fills both,
 * after the spawn has succeeded. Stopping goes from the record through an identity check to the
 * kill, and then removes the marker.
 */
#include "runtime/ollama/owned_process.hpp"

#include "platform/data_folder.hpp"
#include "platform/file_io.hpp"
#include "platform/process.hpp"
#include "runtime/ollama/health_check.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdlib>
#include <system_error>

namespace tolvane::ollama {

OwnedOllamaProcess& owned_ollama_process()
{
    // A function-local static is built on first use, and the language makes that safe when several
    // threads arrive at once.
    static OwnedOllamaProcess process;
    return process;
}

void record_owned_ollama(std::uint32_t pid)
{
    OwnedOllamaProcess& process = owned_ollama_process();
    // The pid goes in first, so a reader that sees the flag set for the first time finds a real
    // pid and not the initial 0.
    process.pid.exchange(pid);
    process.owned.exchange(true);
}

std::optional<std::filesystem::path> runtime_pid_path()
{
    auto dir = platform::tolvane_data_dir();
    if (!dir)
        return std::nullopt;
    return *dir / "runtime.pid";
}

void write_runtime_pid(std::uint32_t pid)
{
    const auto path = runtime_pid_path();
    if (!path)
        return;
    // The data folder may not exist yet, and the marker cannot be written without it.
    if (!platform::create_folders(path->parent_path()))
        return;
    (void)platform::replace_file_atomically(*path, std::to_string(pid));
}

void remove_runtime_pid()
{
    const auto path = runtime_pid_path();
    if (!path)
        return;
    std::error_code ignored;
    std::filesystem::remove(*path, ignored);
}

// " +1234\n" gives 1234; "12ab" and "++5" give none, since one sign at most is dropped and the
// rest must be digits.
std::optional<std::uint32_t> parse_runtime_pid(std::string_view text)
{
    auto blank = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
    while (!text.empty() && blank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && blank(text.back()))
        text.remove_suffix(1);
    if (text.starts_with('+'))
        text.remove_prefix(1);
    if (text.empty() || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    std::uint32_t pid = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), pid);
    // The digits are known to be good here, so what remains is overflow: 4294967296 is one too
    // large and gives none.
    if (error != std::errc{} || end != text.data() + text.size())
        return std::nullopt;
    return pid;
}

bool is_live_ollama_serve(std::uint32_t pid)
{
    const auto info = platform::read_process(pid);
    // A pid alone proves nothing, so name, first argument and user must all match. The argument
    // count is tested before the second entry is read.
    return info && platform::is_running(*info) && info->name == "ollama" && info->argv.size() >= 2
        && info->argv[1] == "serve" && info->real_uid == platform::current_uid();
}

std::expected<void, std::string> kill_owned_server(std::uint32_t pid)
{
    // A server that is already gone, or a pid now used by another program, counts as success.
    if (!is_live_ollama_serve(pid))
        return {};
    return platform::kill_process_tree(pid);
}

std::optional<std::filesystem::path> per_user_ollama_path()
{
    const char* home = std::getenv("HOME");
    // A relative HOME would make the result depend on the current folder, so it is refused.
    if (home == nullptr || *home != '/')
        return std::nullopt;
    return std::filesystem::path(home) / ".local" / "bin" / "ollama";
}

std::expected<std::uint32_t, std::string> spawn_ollama_serve()
{
    auto started = platform::spawn_detached("ollama", { "serve" });
    if (started)
        return started;
    // A per-user installation puts the program in ~/.local/bin, which the desktop's PATH may lack.
    if (const auto fallback = per_user_ollama_path(); fallback && std::filesystem::exists(*fallback)) {
        if (auto second = platform::spawn_detached(fallback->string(), { "serve" }))
            return second;
    }
    // When the per-user copy fails too, the caller still gets the error of the first attempt.
    return started;
}

bool is_ollama_installed()
{
    const auto version = platform::run_and_wait("ollama", { "--version" });
    // A program that ran settles the question, even with a failing exit code; the per-user copy is
    // tried just when the first could not be run.
    if (version)
        return *version == 0;
    const auto fallback = per_user_ollama_path();
    if (!fallback || !std::filesystem::exists(*fallback))
        return false;
    const auto per_user = platform::run_and_wait(fallback->string(), { "--version" });
    return per_user && *per_user == 0;
}

std::expected<std::string, std::string> start_ollama()
{
    // A server found running is not recorded as owned, so the stop at window close leaves it
    // alone.
    if (ollama_health_check())
        return "Ollama already running";
    const auto pid = spawn_ollama_serve();
    if (!pid)
        return std::unexpected("Failed: " + pid.error());
    record_owned_ollama(*pid);
    write_runtime_pid(*pid);
    return "Ollama started";
}

std::expected<void, std::string> stop_owned_ollama()
{
    const OwnedOllamaProcess& process = owned_ollama_process();
    if (!process.owned.load())
        return {};
    const std::uint32_t pid = process.pid.load();
    std::expected<void, std::string> result;
    if (pid != 0) {
        // The error is kept rather than returned at once, so that the marker is removed after a
        // failed kill as well.
        if (auto killed = kill_owned_server(pid); !killed)
            result = std::unexpected("Failed to kill Ollama: " + killed.error());
    }
    remove_runtime_pid();
    return result;
}

} // namespace tolvane::ollama
