#pragma once

#include "shell/window_event.hpp"

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace tolvane {

// The work start-up and shutdown do for other subsystems. A step left empty is not wired into this
// build: it is skipped and writes nothing, so no line claims work that did not happen.
struct StartupSteps {
    std::function<std::expected<void, std::string>()> open_doc_index;
    std::function<std::expected<std::uint64_t, std::string>(unsigned max_age_days)> expire_unused_documents;
    std::function<void()> recover_owned_ollama;
    std::function<std::expected<void, std::string>()> stop_owned_ollama;
    std::function<void()> end_ocr_work;
    std::function<void()> remove_orphaned_ocr_folders;
};

using LineSink = std::function<void(std::string_view line)>;

// Start-up steps 1 to 3, before any window exists: opens the document index, expires documents not
// used for 30 days and recovers a model server left by an earlier run; first of all it removes the
// page-image folders of OCR runs whose program was killed. Failures are written as diagnostic lines
// and start-up goes on.
void prepare_before_window(const StartupSteps& steps, const LineSink& line);

// The window-event listener: on a window's close request it stops the model server that this program
// owns and ignores the outcome, then ends running OCR work and removes its page images; other events
// pass. It never prevents the close.
void stop_ollama_on_close_requested(const StartupSteps& steps, shell::WindowEvent event, const LineSink& line);

// Why the context thread gave no context.
struct ContextThreadFailure {
    enum class Kind { ThreadNotStarted, Panicked } kind;
    std::string detail;
};

// Runs `body` on a thread of its own with an 8 MiB stack and waits for it. An exception escaping
// `body` counts as a panic of that thread.
std::expected<void, ContextThreadFailure> run_on_context_thread(const std::function<void()>& body);

// The whole start-up after the preparation: builds the context on the context thread, then builds
// the application from it and runs the event loop (`build_and_run`, which returns when the loop ends
// or fails to build). Returns the process's exit code: 0 after the loop, 101 when the context thread
// did not start or panicked, or the build failed.
template <typename Context>
int start_application(const std::function<Context()>& create_app_context,
    const std::function<std::expected<void, std::string>(Context)>& build_and_run, const LineSink& line);

constexpr int EXIT_STARTUP_FAILED = 101;
// A second start on a data folder that a running instance holds ends with this code, before it
// touches any file.
constexpr int EXIT_ALREADY_RUNNING = 3;

// Implementation detail of start_application, shared by every context type.
int report_context_failure(const ContextThreadFailure& failure, const LineSink& line);

template <typename Context>
int start_application(const std::function<Context()>& create_app_context,
    const std::function<std::expected<void, std::string>(Context)>& build_and_run, const LineSink& line)
{
    std::optional<Context> context;
    const auto thread = run_on_context_thread([&] { context.emplace(create_app_context()); });
    if (!thread)
        return report_context_failure(thread.error(), line);
    const auto built = build_and_run(std::move(*context));
    if (!built) {
        line("error building: " + built.error());
        return EXIT_STARTUP_FAILED;
    }
    return 0;
}

} // namespace tolvane
