/*
 * Holds back a window's close until the page's hook has settled or the page has stalled, and in
 * either case until nothing is busy. The wait object, the stall timer and the script callback
 * share one State through shared pointers, so a callback that comes after the wait object is gone
 * still finds valid memory. Hook return, stall and progress all lead to end_when_due, the one
 * place that runs close.
 */
#include "shell/page_close.hpp"

#include "core/diagnostics.hpp"

#include <string>
#include <utility>

namespace tolvane::shell {

struct PageCloseWait::State {
    std::function<bool()> busy;
    std::function<void()> close;
    std::chrono::milliseconds stall_limit{};
    guint timer = 0;
    bool hook_settled = false;
    bool stalled = false;
    bool ended = false;

    void stop_timer()
    {
        if (timer != 0)
            g_source_remove(timer);
        timer = 0;
    }

    void end_when_due()
    {
        // With the hook settled but a call still busy this returns, and a later progress() tries
        // again. Setting ended before close() keeps a nested or later call from closing twice.
        if (ended || !(hook_settled || stalled) || busy())
            return;
        ended = true;
        stop_timer();
        if (!hook_settled)
            report_unsent_saves();
        close();
    }

    // The page never said it had sent everything: whatever it still held is lost with the window,
    // and the log says so as it does for every save that fails.
    void report_unsent_saves() const
    {
        const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(stall_limit).count();
        diag_line("[Tolvane store] closing without the page's last saves: the page showed no progress for "
            + std::to_string(seconds) + " s after the close request, so changes it had not sent by then are not saved");
    }
};

namespace {

using State = PageCloseWait::State;

void on_hook_returned(GObject* view, GAsyncResult* result, gpointer data)
{
    auto* state = static_cast<std::shared_ptr<State>*>(data);
    GError* error = nullptr;
    if (JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &error))
        g_object_unref(value);
    // A hook that throws or rejects counts as settled too, so its failure does not hold the window
    // open.
    if (error != nullptr)
        g_error_free(error);
    (*state)->hook_settled = true;
    (*state)->end_when_due();
    delete state;
}

gboolean on_stall(gpointer data)
{
    auto& state = *static_cast<std::shared_ptr<State>*>(data);
    // This source is already running and goes when the function returns; clearing the id keeps
    // stop_timer from removing it as well.
    state->timer = 0;
    state->stalled = true;
    state->end_when_due();
    return G_SOURCE_REMOVE;
}

void release(gpointer data)
{
    delete static_cast<std::shared_ptr<State>*>(data);
}

void start_stall_timer(const std::shared_ptr<State>& state)
{
    state->stop_timer();
    // A stall noted while a call was busy is forgotten here, so the page gets a full new limit.
    state->stalled = false;
    state->timer = g_timeout_add_full(G_PRIORITY_DEFAULT, static_cast<guint>(state->stall_limit.count()), on_stall,
        new std::shared_ptr<State>(state), release);
}

} // namespace

PageCloseWait::PageCloseWait(
    WebKitWebView* view, std::function<bool()> busy, std::function<void()> close, std::chrono::milliseconds stall_limit)
    : m_state(std::make_shared<State>())
{
    m_state->busy = std::move(busy);
    m_state->close = std::move(close);
    m_state->stall_limit = stall_limit;
    start_stall_timer(m_state);
    webkit_web_view_call_async_javascript_function(view,
        "return typeof window.__tolvaneBeforeClose === 'function' ? window.__tolvaneBeforeClose() : null", -1, nullptr,
        nullptr, nullptr, nullptr, on_hook_returned, new std::shared_ptr<State>(m_state));
}

PageCloseWait::~PageCloseWait()
{
    // The hook's answer may still arrive; with ended set it only frees its own reference.
    m_state->ended = true;
    m_state->stop_timer();
}

void PageCloseWait::progress()
{
    if (m_state->ended)
        return;
    start_stall_timer(m_state);
    m_state->end_when_due();
}

} // namespace tolvane::shell
