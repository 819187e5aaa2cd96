#include "shell/page_close.hpp"

#include <utility>

namespace tolvane::shell {

struct PageCloseWait::State {
    std::function<void()> close;
    guint timer = 0;
    bool ended = false;

    void end()
    {
        if (ended)
            return;
        ended = true;
        if (timer != 0)
            g_source_remove(timer);
        timer = 0;
        close();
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
    if (error != nullptr)
        g_error_free(error);
    (*state)->end();
    delete state;
}

gboolean on_limit(gpointer data)
{
    auto& state = *static_cast<std::shared_ptr<State>*>(data);
    state->timer = 0;
    state->end();
    return G_SOURCE_REMOVE;
}

void release(gpointer data)
{
    delete static_cast<std::shared_ptr<State>*>(data);
}

} // namespace

PageCloseWait::PageCloseWait(WebKitWebView* view, std::function<void()> close, std::chrono::milliseconds limit)
    : m_state(std::make_shared<State>())
{
    m_state->close = std::move(close);
    m_state->timer = g_timeout_add_full(
        G_PRIORITY_DEFAULT, static_cast<guint>(limit.count()), on_limit, new std::shared_ptr<State>(m_state), release);
    webkit_web_view_call_async_javascript_function(view,
        "return typeof window.__tolvaneBeforeClose === 'function' ? window.__tolvaneBeforeClose() : null", -1, nullptr,
        nullptr, nullptr, nullptr, on_hook_returned, new std::shared_ptr<State>(m_state));
}

PageCloseWait::~PageCloseWait()
{
    m_state->ended = true;
    if (m_state->timer != 0)
        g_source_remove(m_state->timer);
    m_state->timer = 0;
}

} // namespace tolvane::shell
