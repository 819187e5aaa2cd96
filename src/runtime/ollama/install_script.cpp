/*
 * Fetches the install script, runs it and turns its output into page events, then sees to it that
 * a server is up. The steps are separate calls that build on each other: the saved path goes into
 * the start, and the started child goes into the reader, which consumes its pipe and waits for it.
 * Output is cut into lines across read boundaries, and a line can yield a stage event besides its
 * text. The last step shares the owned-process record and the marker file with the rest of the
 * runtime.
 */
#include "runtime/ollama/install_script.hpp"

#include "core/unicode_text.hpp"
#include "runtime/ollama/bundle_install.hpp"
#include "runtime/ollama/file_download.hpp"
#include "runtime/ollama/health_check.hpp"
#include "runtime/ollama/install_sources.hpp"
#include "runtime/ollama/owned_process.hpp"

#include <chrono>
#include <thread>

namespace tolvane::ollama {
namespace {

using namespace std::chrono_literals;

constexpr std::uint64_t SCRIPT_MAX_BYTES = 1 << 20;
// Progress bars redraw with carriage returns and never end a line; a "line" this long is one of
// those and is dropped instead of being held in memory without bound.
constexpr std::size_t LINE_LIMIT = 1 << 20;

std::string_view trim(std::string_view text)
{
    constexpr std::string_view BLANKS = " \t\n\r\v\f";
    const auto first = text.find_first_not_of(BLANKS);
    if (first == std::string_view::npos)
        return {};
    // For "  ab " the first non-blank is at 2 and the last at 3, so the length is 3 - 2 + 1 = 2.
    // The last search cannot fail here, because a non-blank was already found.
    return text.substr(first, text.find_last_not_of(BLANKS) - first + 1);
}

// Validity is checked on the complete line, not on the pieces read, since a read may split a
// multi-byte character in two.
void send_line(std::string_view raw, AppHandle& app)
{
    if (!unicode::is_valid_utf8(raw))
        return;
    const std::string_view line = trim(raw);
    if (line.empty())
        return;
    app.emit("ps-install-line", std::string(line));
    if (const auto stage = install_stage_for_line(line))
        app.emit("ps-install-stage", std::string(*stage));
}

} // namespace

std::optional<std::string_view> install_stage_for_line(std::string_view line)
{
    // The stage words are ASCII, and no non-ASCII letter lower-cases into one of their letters, so
    // lower-casing ASCII alone finds exactly what full lower-casing would.
    std::string lower(line);
    for (char& c : lower) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    // The order of the tests decides when a line holds several words: "Downloading installer" also
    // contains "install" but counts as downloading.
    if (lower.find("download") != std::string::npos)
        return "downloading";
    if (lower.find("install") != std::string::npos)
        return "installing";
    if (lower.find("starting") != std::string::npos || lower.find("start ollama") != std::string::npos)
        return "starting";
    return std::nullopt;
}

std::expected<std::filesystem::path, std::string> download_install_script(const std::filesystem::path& dir)
{
    const auto script = dir / "install.sh";
    auto saved = download_to_file(install_sources().script_url, script, { SCRIPT_MAX_BYTES, 300s });
    if (!saved)
        return std::unexpected(saved.error());
    return script;
}

std::expected<platform::PipedChild, std::string> start_install_script(const std::filesystem::path& script)
{
    // Root needs no pkexec, and where it is missing the script runs with the rights of this
    // program.
    if (!platform::is_superuser() && platform::find_program("pkexec"))
        return platform::spawn_with_merged_output("pkexec", { "/bin/sh", script.string() });
    return platform::spawn_with_merged_output("/bin/sh", { script.string() });
}

std::expected<platform::ExitCode, std::string> run_install_script(platform::PipedChild child, AppHandle& app)
{
    // Holds the unfinished line between reads: "Down" from one read and "loading\n" from the next
    // are sent as one line.
    std::string pending;
    bool overlong = false;
    char buffer[8192];
    while (true) {
        const auto count = platform::read_output(child.output_fd, buffer, sizeof buffer);
        if (!count || *count == 0)
            break;
        std::string_view piece(buffer, *count);
        while (!piece.empty()) {
            const auto line_feed = piece.find('\n');
            const std::string_view part = piece.substr(0, line_feed);
            if (!overlong)
                pending.append(part);
            // Tested after the append, so the text held can pass the limit by at most one
            // 8192-byte read. From here the rest of the line is thrown away until its line feed
            // clears the flag.
            if (pending.size() > LINE_LIMIT) {
                overlong = true;
                pending.clear();
            }
            if (line_feed == std::string_view::npos)
                break;
            if (!overlong)
                send_line(pending, app);
            pending.clear();
            overlong = false;
            piece.remove_prefix(line_feed + 1);
        }
    }
    // The output may end without a line feed; the remainder is then the last line. After a final
    // line feed it is empty and nothing is sent.
    if (!overlong)
        send_line(pending, app);
    // The wait comes after the reading, because a script blocked on a full pipe would never exit.
    platform::close_output(child.output_fd);
    return platform::wait_for_exit(child.pid);
}

bool start_ollama_serve(AppHandle& app)
{
    // An installer may start the server itself, so it gets about 5 s to appear, plus the time the
    // probes take, before a second one is started.
    for (int round = 0; round < 10; ++round) {
        if (ollama_health_check())
            return true;
        std::this_thread::sleep_for(500ms);
    }
    app.emit("ps-install-stage", "starting");
    if (const auto pid = spawn_ollama_serve()) {
        record_owned_ollama(*pid);
        write_runtime_pid(*pid);
    }
    // Reached even when the start failed, as a server started by other means may still answer.
    return wait_for_ollama();
}

} // namespace tolvane::ollama
