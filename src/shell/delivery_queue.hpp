#pragma once

#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace tolvane::shell {

// The one first-in first-out queue of a window through which everything travelling to the page
// passes: events and the answers of page calls alike. Any thread may post; the UI thread drains.
// Because a command's answer is posted after the events it emitted, the page never sees the answer
// before those events.
class DeliveryQueue {
public:
    // `wake` is called, outside the lock, when the queue goes from idle to holding work; it must
    // arrange for `drain` to run on the UI thread soon (a main-loop idle callback in the window).
    // Constructed on the UI thread.
    explicit DeliveryQueue(std::function<void()> wake)
        : m_wake(std::move(wake))
        , m_ui_thread(std::this_thread::get_id())
    {
    }

    // Appends one delivery. After `close` it is dropped at once.
    void post(std::function<void()> delivery);

    // Runs the delivery at once when called on the UI thread while the queue is idle (nothing
    // queued, no drain due or running), since nothing can then be ahead of it; posts it otherwise.
    void run_or_post(std::function<void()> delivery);

    // Runs every queued delivery in order, including those posted while draining. UI thread only.
    void drain();

    // Stops accepting deliveries and drops the queued ones (the window is going away).
    void close();

private:
    std::function<void()> m_wake;
    std::thread::id m_ui_thread;
    std::mutex m_mutex;
    std::deque<std::function<void()>> m_items;
    bool m_wake_pending = false;
    bool m_closed = false;
};

} // namespace tolvane::shell
