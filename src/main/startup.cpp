/*
 * Runs the optional start-up and shutdown steps in a fixed order and creates the application
 * context on a thread with a stack of known size. A failed preparation step is only reported,
 * whereas a failed context thread is turned into a `ContextThreadFailure`, which becomes a line
 * and an exit code. Exceptions do not cross the thread border by themselves: they are stored in
 * `ContextThread` and read after the join.
 */
#include "main/startup.hpp"

#include <fmt/format.h>

#include <pthread.h>

#include <cstring>
#include <exception>

namespace tolvane {
namespace {

// The failure line in `report_context_failure` spells this size out as text, so the two have to
// change together; the same holds for the 30 days below and the expiry line.
constexpr std::size_t CONTEXT_THREAD_STACK = 8 * 1024 * 1024;
constexpr unsigned DOCUMENT_MAX_AGE_DAYS = 30;

// Lives on the stack of `run_on_context_thread`, which is sound because that function joins the
// thread before it returns.
struct ContextThread {
    const std::function<void()>* body;
    std::exception_ptr panic;
};

void* context_thread_main(void* raw)
{
    auto* thread = static_cast<ContextThread*>(raw);
    pthread_setname_np(pthread_self(), "app-context");
    try {
        (*thread->body)();
    } catch (...) {
        // An exception leaving a thread's start function would end the whole process, so it is
        // kept for the waiting thread instead.
        thread->panic = std::current_exception();
    }
    return nullptr;
}

std::string describe(std::exception_ptr error)
{
    // The type behind an `exception_ptr` can only be examined by throwing it again; whatever does
    // not derive from `std::exception` has no text to offer.
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "unknown error";
    }
}

} // namespace

void prepare_before_window(const StartupSteps& steps, const LineSink& line)
{
    if (steps.remove_orphaned_ocr_folders)
        steps.remove_orphaned_ocr_folders();
    // Opening comes before expiry, yet a failure here does not skip the expiry step, which reports
    // its own error.
    if (steps.open_doc_index) {
        if (auto opened = steps.open_doc_index(); !opened)
            line("[Tolvane db] init failed: " + opened.error());
    }
    if (steps.expire_unused_documents) {
        const auto expired = steps.expire_unused_documents(DOCUMENT_MAX_AGE_DAYS);
        if (!expired)
            line("[Tolvane cache] expiry failed: " + expired.error());
        else if (*expired == 0)
            line("[Tolvane cache] expiry: no stale entries");
        else
            line(fmt::format(
                "[Tolvane cache] expiry: removed {} stale document cache entry/entries (>30 days unused)", *expired));
    }
    if (steps.recover_owned_ollama)
        steps.recover_owned_ollama();
}

void stop_ollama_on_close_requested(const StartupSteps& steps, shell::WindowEvent event, const LineSink& line)
{
    if (event != shell::WindowEvent::CloseRequested)
        return;
    line("[Tolvane] close requested");
    // The result is discarded on purpose, so that ending the OCR work below does not depend on
    // whether the server stopped.
    if (steps.stop_owned_ollama)
        static_cast<void>(steps.stop_owned_ollama());
    if (steps.end_ocr_work)
        steps.end_ocr_work();
}

std::expected<void, ContextThreadFailure> run_on_context_thread(const std::function<void()>& body)
{
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    int error = pthread_attr_setstacksize(&attributes, CONTEXT_THREAD_STACK);
    ContextThread thread{ &body, nullptr };
    pthread_t handle{};
    // The pthread functions return their error code instead of setting `errno`, so `error` carries
    // the first failure, and no thread is started with a stack of another size.
    if (error == 0)
        error = pthread_create(&handle, &attributes, context_thread_main, &thread);
    pthread_attr_destroy(&attributes);
    if (error != 0)
        return std::unexpected(
            ContextThreadFailure{ ContextThreadFailure::Kind::ThreadNotStarted, std::strerror(error) });
    // After the join the thread has finished writing, so `panic` can be read without a lock.
    pthread_join(handle, nullptr);
    if (thread.panic)
        return std::unexpected(ContextThreadFailure{ ContextThreadFailure::Kind::Panicked, describe(thread.panic) });
    return {};
}

int report_context_failure(const ContextThreadFailure& failure, const LineSink& line)
{
    if (failure.kind == ContextThreadFailure::Kind::ThreadNotStarted)
        line("unable to create thread with 8MiB stack: " + failure.detail);
    else
        line("[Tolvane] the generated application context panicked during its creation: " + failure.detail);
    return EXIT_STARTUP_FAILED;
}

} // namespace tolvane
