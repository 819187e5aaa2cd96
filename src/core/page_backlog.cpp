/*
 * Holds a coroutine back by polling the app's undelivered byte count on a timer until it falls to
 * the limit.
 */
#include "core/page_backlog.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <chrono>

namespace tolvane {

boost::asio::awaitable<void> wait_for_page(const AppHandle& app, std::size_t limit)
{
    if (app.undelivered_event_bytes() <= limit)
        co_return;
    boost::asio::steady_timer timer(co_await boost::asio::this_coro::executor);
    while (app.undelivered_event_bytes() > limit) {
        // Set anew each round, since an expired timer would complete at once and turn the loop
        // into a busy spin.
        timer.expires_after(std::chrono::milliseconds(5));
        const auto [error] = co_await timer.async_wait(boost::asio::as_tuple(boost::asio::use_awaitable));
        if (error)
            co_return;
    }
}

} // namespace tolvane
