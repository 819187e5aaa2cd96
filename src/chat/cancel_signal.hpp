#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/steady_timer.hpp>

#include <atomic>
#include <memory>

namespace tolvane::chat {

// A one-shot stop notification for one model request. The request and the cancel registry share it
// through shared_ptr; `fire` may be called from any thread, `wait` is awaited by the request's own
// coroutine, which must run on the (strand) executor the signal was made with. A fire that comes
// before anyone waits is remembered, so it is never lost, and dropping a handle never fires.
class CancelSignal : public std::enable_shared_from_this<CancelSignal> {
public:
    static std::shared_ptr<CancelSignal> create(boost::asio::any_io_executor strand);
    CancelSignal(const CancelSignal&) = delete;
    CancelSignal& operator=(const CancelSignal&) = delete;

    // Fires once; later calls do nothing.
    void fire();
    // True once `fire` has been called. The request checks it before every event it sends.
    bool fired() const { return m_fired.load(std::memory_order_acquire); }
    // Completes when the signal fires, at once when it already has. Abandoning the wait (the race
    // cancelling it) has no effect on the signal.
    boost::asio::awaitable<void> wait();

private:
    explicit CancelSignal(boost::asio::any_io_executor strand);

    std::atomic<bool> m_fired{ false };
    // Touched only on the strand: `fire` posts the wake-up there instead of cancelling from its thread.
    boost::asio::steady_timer m_wake;
};

} // namespace tolvane::chat
