/*
 * Probes, starts and installs the local model server for the page. The short commands answer
 * directly on the calling thread. The installs are coroutines that go through fixed stages,
 * announcing them by events: make a private folder, download into it, run what was downloaded,
 * then check that the server responds. Each stage needs the result of the one before, so the first
 * failure ends the command with its error text, and slow steps run on the blocking pool.
 */
#include "commands/runtime_commands.hpp"

#include "core/app_handle.hpp"
#include "core/async_runtime.hpp"
#include "core/unicode_text.hpp"
#include "platform/private_dir.hpp"
#include "runtime/ollama/bundle_install.hpp"
#include "runtime/ollama/health_check.hpp"
#include "runtime/ollama/install_script.hpp"
#include "runtime/ollama/install_sources.hpp"
#include "runtime/ollama/owned_process.hpp"

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>

#include <chrono>

namespace tolvane {
namespace {

using namespace std::chrono_literals;

// Progress events are sent at most once per this many new bytes, plus once at the end.
constexpr std::uint64_t PROGRESS_STEP = 524'288;

// Both openers share this: null on success, the error text otherwise.
CommandResult opened(std::expected<void, std::string> result)
{
    if (!result)
        return std::unexpected(std::move(result.error()));
    return nlohmann::json(nullptr);
}

// `total` is JSON null while the size is unknown, so the key is present either way.
nlohmann::json progress_payload(std::uint64_t downloaded, std::optional<std::uint64_t> total)
{
    return { { "downloaded", downloaded }, { "total", total ? nlohmann::json(*total) : nlohmann::json(nullptr) } };
}

} // namespace

CommandResult check_ollama_command(const CommandArgs&, CommandContext&)
{
    return nlohmann::json(ollama::ollama_health_check());
}

CommandResult is_ollama_installed_command(const CommandArgs&, CommandContext&)
{
    return nlohmann::json(ollama::is_ollama_installed());
}

CommandResult start_ollama_command(const CommandArgs&, CommandContext&)
{
    auto started = ollama::start_ollama();
    if (!started)
        return std::unexpected(std::move(started.error()));
    return nlohmann::json(std::move(*started));
}

CommandResult open_ollama_download_command(const CommandArgs&, CommandContext& context)
{
    return opened(context.app.open_url(ollama::install_sources().download_page_url));
}

CommandResult open_ollama_installer_url_command(const CommandArgs&, CommandContext& context)
{
    return opened(context.app.open_url(ollama::install_sources().bundle_url));
}

namespace {

// The last step of an install: a start that throws is a server that does not respond.
template <typename Start> bool responds_after_start(Start start)
{
    try {
        return start();
    } catch (const std::exception&) {
        return false;
    }
}

} // namespace

boost::asio::awaitable<CommandResult> install_ollama_powershell_command(CommandArgs, CommandContext& context)
{
    AppHandle& app = context.app;
    app.emit("ps-install-stage", "preparing");
    // The task is suspended for 400 ms without holding its thread.
    boost::asio::steady_timer pause(co_await boost::asio::this_coro::executor, 400ms);
    co_await pause.async_wait(boost::asio::use_awaitable);

    // Without a keep() call the folder goes when `dir` is destroyed, so `dir` must stay in this
    // frame until the script has run.
    auto dir = platform::PrivateDir::create();
    if (!dir)
        co_return std::unexpected(dir.error());
    const auto script
        = co_await context.runtime.run_blocking([&] { return ollama::download_install_script(dir->path()); });
    if (!script)
        co_return std::unexpected(script.error());
    auto child = ollama::start_install_script(*script);
    if (!child)
        co_return std::unexpected("Failed to start PowerShell: " + child.error());
    // The wait runs on the blocking pool while `child` stays in this frame. An error here means no
    // exit code was obtained; a nonzero code is the script's own and is reported separately below.
    const auto status = co_await context.runtime.run_blocking([&] { return ollama::run_install_script(*child, app); });
    if (!status)
        co_return std::unexpected("Install process error: " + status.error());
    if (*status != 0)
        co_return std::unexpected("Install script exited with code " + std::to_string(*status));

    app.emit("ps-install-stage", "checking");
    // The inner lambda is called inside the try of responds_after_start, so a std::exception from
    // the start gives false here instead of leaving through co_await.
    if (!co_await context.runtime.run_blocking(
            [&] { return responds_after_start([&] { return ollama::start_ollama_serve(app); }); }))
        co_return std::unexpected(
            std::string("Ollama installed but not responding. You may need to launch Ollama manually."));
    co_return nlohmann::json(nullptr);
}

boost::asio::awaitable<CommandResult> install_ollama_silent_command(CommandArgs, CommandContext& context)
{
    AppHandle& app = context.app;
    app.emit("ollama-install-stage", "downloading");
    auto dir = platform::PrivateDir::create();
    if (!dir)
        co_return std::unexpected(dir.error());

    // Both callbacks below share these two by reference; they live in the coroutine frame, which
    // stays suspended while the download uses them.
    std::uint64_t last_report = 0;
    std::optional<std::uint64_t> announced;
    const ollama::DownloadProgress progress = [&](std::uint64_t received, std::optional<std::uint64_t> total) {
        announced = total;
        // With counts of 300,000, 600,000, 900,000 and 1,200,000 bytes, events go out at 600,000
        // and 1,200,000: the distance is measured from the last event, not from fixed multiples of
        // the step.
        if (received - last_report >= PROGRESS_STEP) {
            last_report = received;
            app.emit("ollama-dl-progress", progress_payload(received, announced));
        }
    };
    // Sends the final count however close it is to the last event. It is given no total, so it
    // reuses the last one announced, or null if there was none.
    const auto finished
        = [&](std::uint64_t received) { app.emit("ollama-dl-progress", progress_payload(received, announced)); };
    const auto bundle = co_await context.runtime.run_blocking(
        [&] { return ollama::download_bundle(dir->path(), progress, finished); });
    if (!bundle)
        co_return std::unexpected(bundle.error());

    app.emit("ollama-install-stage", "installing");
    const auto extracted = co_await context.runtime.run_blocking([&] { return ollama::extract_bundle(*bundle); });
    if (!extracted)
        co_return std::unexpected(extracted.error());
    if (*extracted != 0)
        co_return std::unexpected("Installer exited with code " + std::to_string(*extracted));

    app.emit("ollama-install-stage", "starting");
    const bool responds = co_await context.runtime.run_blocking([] {
        return responds_after_start([] {
            (void)ollama::start_ollama();
            // The result of the start above is ignored; this wait decides the answer, unless the
            // start throws, which counts as no response.
            return ollama::wait_for_ollama();
        });
    });
    if (!responds)
        co_return std::unexpected(
            std::string("Ollama installed but not responding. You may need to launch it manually."));
    co_return nlohmann::json(nullptr);
}

boost::asio::awaitable<CommandResult> download_ollama_installer_command(CommandArgs, CommandContext& context)
{
    auto dir = platform::PrivateDir::create();
    if (!dir)
        co_return std::unexpected(dir.error());
    const auto bundle = co_await context.runtime.run_blocking([&] { return ollama::download_bundle(dir->path()); });
    if (!bundle)
        co_return std::unexpected(bundle.error());
    // The file is the user's to run or move: its folder stays.
    dir->keep();
    // JSON text must be UTF-8, so path bytes that are not valid are replaced; such a path can
    // differ from the real name.
    co_return nlohmann::json(unicode::decode_utf8_lossy(bundle->string()));
}

} // namespace tolvane
