/*
 * Exercises cancellation at three levels: the bare signal, a request run under a registration, and
 * the registry that finds signals by id. The coroutine tests run on their own io_context through
 * run_with_watchdog, so a lost wake-up shows as a failure and not as a hang. The registry tests
 * need no event loop run, since they look only at return values, the fired state and the log. They
 * share the registry from instance(), so each uses its own ids and leaves them removed.
 */
#include "chat/cancel_registration.hpp"
#include "chat/cancel_registry.hpp"
#include "chat/cancel_signal.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>

namespace tolvane::chat {
namespace {

namespace asio = boost::asio;
using namespace asio::experimental::awaitable_operators;
using namespace std::chrono_literals;

// Runs `body` on a fresh io_context and fails the test when it has not finished within two seconds.
template <typename Body> void run_with_watchdog(asio::io_context& io, Body body)
{
    bool finished = false;
    // A lambda coroutine reaches its captures through the lambda object, so `body` has to stay
    // alive while it runs; this function's parameter does that.
    asio::co_spawn(io, body(), [&](std::exception_ptr error) {
        // Set before the rethrow, which leaves through run_for and reaches the test as the
        // original exception.
        finished = true;
        if (error)
            std::rethrow_exception(error);
    });
    // Returns early once no work is left, so a passing test does not wait the full two seconds.
    io.run_for(2s);
    EXPECT_TRUE(finished) << "watchdog: the coroutine did not finish";
}

TEST(CancelSignal, FireBeforeWaitIsKeptAsPermit)
{
    asio::io_context io;
    auto signal = CancelSignal::create(io.get_executor());
    signal->fire();
    // The repeated fire must be harmless, and the wait that starts only later must still complete.
    signal->fire();
    EXPECT_TRUE(signal->fired());
    run_with_watchdog(io, [&]() -> asio::awaitable<void> { co_await signal->wait(); });
}

TEST(CancelSignal, FireFromAnotherThreadWakesTheWaiterAndWinsTheRace)
{
    asio::io_context io;
    auto signal = CancelSignal::create(io.get_executor());
    EXPECT_FALSE(signal->fired());
    // The thread holds its own copy of the signal and is joined at the end of the test, before the
    // io_context goes away. The pause gives the coroutine time to be waiting already.
    std::jthread firer([signal] {
        std::this_thread::sleep_for(20ms);
        signal->fire();
    });
    run_with_watchdog(io, [&]() -> asio::awaitable<void> {
        // One hour is far beyond the watchdog, so only the signal can end the race in time; index
        // 1 is the right-hand operand.
        asio::steady_timer never(co_await asio::this_coro::executor, 1h);
        auto winner = co_await (never.async_wait(asio::use_awaitable) || signal->wait());
        EXPECT_EQ(winner.index(), 1U);
    });
}

TEST(CancelSignal, AbandonedWaitLeavesSignalUnfiredAndReusableForTheRace)
{
    asio::io_context io;
    auto signal = CancelSignal::create(io.get_executor());
    run_with_watchdog(io, [&]() -> asio::awaitable<void> {
        asio::steady_timer soon(co_await asio::this_coro::executor, 1ms);
        // The timer wins here, and the operator cancels the losing wait. That cancellation must
        // not count as a fire.
        auto winner = co_await (soon.async_wait(asio::use_awaitable) || signal->wait());
        EXPECT_EQ(winner.index(), 0U);
        EXPECT_FALSE(signal->fired());
        // A second wait on the same signal shows that the abandoned one neither broke it nor used
        // up the later fire.
        signal->fire();
        co_await signal->wait();
    });
}

TEST(CancellableRequest, AWorkThatThrowsAnswersItsFailureAndAStoppedOneStaysStopped)
{
    const auto throwing = []() -> asio::awaitable<int> {
        // Suspends once, so the exception comes from a resumed coroutine and not from its first
        // step.
        co_await asio::post(co_await asio::this_coro::executor, asio::use_awaitable);
        throw std::runtime_error("step failed");
    };
    // The value -1 proves that the exception's own text reached the handler; any other text would
    // give -2.
    const auto failure = [](const std::string& text) { return text == "step failed" ? -1 : -2; };
    {
        asio::io_context io;
        CancelRegistration registration(io, std::string("throws"));
        run_with_watchdog(io, [&]() -> asio::awaitable<void> {
            auto answer = co_await run_cancellable(
                registration, answering_on_throw(throwing(), registration.signal(), failure));
            EXPECT_EQ(answer, std::optional<int>(-1));
        });
    }
    {
        // A fresh context, because one that has run out of work must be restarted before it can
        // run again.
        asio::io_context io;
        CancelRegistration registration(io, std::string("stopped"));
        // Fired before the work starts, so the result must be empty: the stop takes precedence
        // over the failure answer of -1.
        registration.signal()->fire();
        run_with_watchdog(io, [&]() -> asio::awaitable<void> {
            auto answer = co_await run_cancellable(
                registration, answering_on_throw(throwing(), registration.signal(), failure));
            EXPECT_EQ(answer, std::nullopt);
        });
    }
}

TEST(ChatCancelRegistry, CancelTakesFiresAndLogsOnlyKnownIds)
{
    asio::io_context io;
    auto& registry = ChatCancelRegistry::instance();
    auto signal = CancelSignal::create(io.get_executor());
    registry.insert("registry-known", signal);

    testing::internal::CaptureStderr();
    EXPECT_TRUE(registry.cancel("registry-known"));
    // The first cancel took the entry out, so the same id is now as unknown as one never inserted.
    EXPECT_FALSE(registry.cancel("registry-known"));
    EXPECT_FALSE(registry.cancel("registry-never"));
    // Three calls, one line: the two that returned false must not log.
    EXPECT_EQ(
        testing::internal::GetCapturedStderr(), "[Tolvane ollama] cancel signalled - request_id=registry-known\n");
    EXPECT_TRUE(signal->fired());
    EXPECT_FALSE(registry.contains("registry-known"));
}

TEST(ChatCancelRegistry, ReplacedSignalIsNotFiredAndEndOfOldRequestKeepsTheNewEntry)
{
    asio::io_context io;
    auto& registry = ChatCancelRegistry::instance();
    auto first = CancelSignal::create(io.get_executor());
    auto second = CancelSignal::create(io.get_executor());
    registry.insert("registry-reused", first);
    registry.insert("registry-reused", second);
    // Only the local variable still holds the first signal, so the registry let go of it when the
    // id was reused.
    EXPECT_EQ(first.use_count(), 1);

    // Stands for an old request that ends late: the id matches but the signal does not, so the
    // newer entry must survive.
    registry.remove_own("registry-reused", first.get());
    EXPECT_TRUE(registry.contains("registry-reused"));
    testing::internal::CaptureStderr();
    EXPECT_TRUE(registry.cancel("registry-reused"));
    // The captured text is dropped; capturing just keeps the log line out of the test output.
    testing::internal::GetCapturedStderr();
    EXPECT_FALSE(first->fired());
    EXPECT_TRUE(second->fired());

    // The cancel above removed the entry, so it is inserted again to show that remove_own does
    // delete when the signal matches.
    registry.insert("registry-reused", second);
    registry.remove_own("registry-reused", second.get());
    EXPECT_FALSE(registry.contains("registry-reused"));
}

} // namespace
} // namespace tolvane::chat
