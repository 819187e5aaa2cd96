#pragma once

#include <webkit2/webkit2.h>

#include <chrono>
#include <functional>
#include <memory>

namespace tolvane::shell {

// A window closing while its page may still hold changes it has not sent (store saves spaced out
// while an answer streams): the page's close hook, `window.__tolvaneBeforeClose`, is called, and
// `close` runs once the hook has returned (every script message the page sent in it has reached us
// before the answer), or, when it returns a promise, once that has settled (the page's calls sent
// as request bodies have been answered), or once `limit` has passed, whichever comes first. A page
// without the hook closes at once. Lives on the main thread; destroying it before then means `close`
// never runs.
class PageCloseWait {
public:
    PageCloseWait(WebKitWebView* view, std::function<void()> close, std::chrono::milliseconds limit);
    ~PageCloseWait();
    PageCloseWait(const PageCloseWait&) = delete;
    PageCloseWait& operator=(const PageCloseWait&) = delete;

    struct State;

private:
    std::shared_ptr<State> m_state;
};

} // namespace tolvane::shell
