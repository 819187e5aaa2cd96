#pragma once

#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tolvane::shell {

// One event on its way to the page: its name and its payload as JSON text.
struct PageEvent {
    std::string name;
    std::string payload_json;
};

// The one first-in first-out queue of a window through which everything travelling to the page
// passes: events and the answers of page calls alike. Any thread may post; the UI thread drains.
// Because a command's answer is posted after the events it emitted, the page never sees the answer
// before those events. Events that follow one another are handed to the page together, as one batch
// per run of events, so a flood of events costs one script call per drain instead of one per event.
//
// The queue also keeps the backlog of event bytes that the page has not taken in yet: queued, or in
// a batch that the page has not finished with (run, applied and drawn). Readers of long streams wait
// while it is above their bound.
class DeliveryQueue {
public:
    // Hands one batch of events to the page, in order. The window calls `batch_done` with the
    // batch's bytes once the page has drawn it (or at once when nothing was sent).
    using EventBatchSink = std::function<void(std::vector<PageEvent> batch, std::size_t bytes)>;

    // `wake` is called, outside the lock, when the queue goes from idle to holding work; it must
    // arrange for `drain` to run on the UI thread soon (a main-loop idle callback in the window).
    // Constructed on the UI thread.
    DeliveryQueue(std::function<void()> wake, EventBatchSink deliver_events)
        : m_wake(std::move(wake))
        , m_deliver_events(std::move(deliver_events))
        , m_ui_thread(std::this_thread::get_id())
    {
    }

    // Appends one delivery (a page call's answer). After `close` it is dropped at once.
    void post(std::function<void()> delivery);

    // Runs the delivery at once when called on the UI thread while the queue is idle (nothing
    // queued, no drain due or running), since nothing can then be ahead of it; posts it otherwise.
    void run_or_post(std::function<void()> delivery);

    // Appends one event. After `close` it is dropped at once.
    void post_event(PageEvent event);

    // Runs every queued delivery in order, including those posted while draining, handing each run
    // of consecutive events to the sink as one batch. UI thread only.
    void drain();

    // Stops accepting deliveries and drops the queued ones (the window is going away).
    void close();

    // The page is done with a batch of this many bytes (or it was dropped on its way).
    void batch_done(std::size_t bytes);

    // Event bytes queued or in batches the page has not finished. Any thread.
    std::size_t backlog_bytes() const;

private:
    struct Item {
        std::function<void()> delivery; // empty for an event
        PageEvent event;
    };
    void post_item(Item item, std::size_t event_bytes);

    std::function<void()> m_wake;
    EventBatchSink m_deliver_events;
    std::thread::id m_ui_thread;
    mutable std::mutex m_mutex;
    std::deque<Item> m_items;
    std::size_t m_backlog_bytes = 0;
    bool m_wake_pending = false;
    bool m_closed = false;
};

} // namespace tolvane::shell
