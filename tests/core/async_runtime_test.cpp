#include "core/async_runtime.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>
#include <gtest/gtest.h>

#include <string>
#include <thread>

namespace tolvane {
namespace {

// A closure that owns heap memory must reach the blocking pool intact and be destroyed once; a
// compiler fault once freed such captures twice.
TEST(RunBlocking, ClosureOwningMemoryRunsOnThePoolAndIsDestroyedOnce)
{
    AsyncRuntime runtime(2, 2);
    auto answer = boost::asio::co_spawn(
        runtime.executor(),
        [&runtime]() -> boost::asio::awaitable<std::pair<std::string, bool>> {
            std::string owned(200, 'x');
            const auto caller = std::this_thread::get_id();
            auto work = [owned = std::move(owned), caller] {
                return std::pair{ owned + "!", std::this_thread::get_id() != caller };
            };
            co_return co_await runtime.run_blocking(std::move(work));
        },
        boost::asio::use_future);
    const auto [text, elsewhere] = answer.get();
    EXPECT_EQ(text, std::string(200, 'x') + "!");
    EXPECT_TRUE(elsewhere);
}

} // namespace
} // namespace tolvane
