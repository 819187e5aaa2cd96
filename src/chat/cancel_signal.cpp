#include "chat/cancel_signal.hpp"

#include <boost/asio/post.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace tolvane::chat {

std::shared_ptr<CancelSignal> CancelSignal::create(boost::asio::any_io_executor strand)
{
    return std::shared_ptr<CancelSignal>(new CancelSignal(std::move(strand)));
}

CancelSignal::CancelSignal(boost::asio::any_io_executor strand)
    : m_wake(std::move(strand), boost::asio::steady_timer::time_point::max())
{
}

void CancelSignal::fire()
{
    if (m_fired.exchange(true, std::memory_order_acq_rel))
        return;
    // The flag is set before the post, so a wait that starts before the posted wake-up runs sees it.
    boost::asio::post(m_wake.get_executor(), [self = shared_from_this()] { self->m_wake.cancel(); });
}

boost::asio::awaitable<void> CancelSignal::wait()
{
    // Only the posted wake-up ends the timer's wait early. When the race abandons this wait, the
    // coroutine's cancellation state makes the next wait throw, so the loop cannot outlive the race.
    while (!fired()) {
        boost::system::error_code ignored;
        co_await m_wake.async_wait(boost::asio::redirect_error(boost::asio::use_awaitable, ignored));
    }
}

} // namespace tolvane::chat
