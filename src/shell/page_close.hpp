#pragma once

#include <webkit2/webkit2.h>

#include <chrono>
#include <functional>
#include <memory>

namespace tolvane::shell {

// A window closing while its page may still hold changes it has not sent (store saves spaced out
// while an answer streams, or a save whose text the page is still building): the page's close hook,
// `window.__tolvaneBeforeClose`, is called, and `close` runs once the hook has returned (every
// script message the page sent in it has reached us before the answer), or, when it returns a
// promise, once that has settled (the page's calls sent as request bodies have been answered).
// However long that takes, `close` never runs while `busy` holds (a body call of the page has
// arrived and is not yet routed). There is no limit on the whole wait, only on a stall: when no
// sign of progress (`progress`) has come for `stall_limit`, a page that has hung lets the window go
// as soon as nothing is busy. A page without the hook closes at once. Lives on the main thread;
// destroying it before then means `close` never runs.
class PageCloseWait {
public:
    PageCloseWait(WebKitWebView* view, std::function<bool()> busy, std::function<void()> close,
        std::chrono::milliseconds stall_limit);
    ~PageCloseWait();
    PageCloseWait(const PageCloseWait&) = delete;
    PageCloseWait& operator=(const PageCloseWait&) = delete;

    // The page's sending has moved on (a body call arrived or was routed): the stall limit starts
    // again, and the window goes if the wait is over and nothing is busy any more. Main thread.
    void progress();

    struct State;

private:
    std::shared_ptr<State> m_state;
};

} // namespace tolvane::shell
