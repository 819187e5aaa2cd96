#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <gtest/gtest.h>

#include <chrono>
#include <exception>
#include <optional>

namespace tolvane::test {

// Runs one coroutine to its end on a fresh io_context of the calling thread and returns its value.
// A coroutine that has not ended within `limit` fails the test (the watchdog for anything that could
// hang) and the value is built by default.
template <typename T>
T run_awaitable(boost::asio::awaitable<T> work, std::chrono::milliseconds limit = std::chrono::seconds(10))
{
    boost::asio::io_context io;
    std::optional<T> value;
    std::exception_ptr failure;
    boost::asio::co_spawn(io, std::move(work), [&](std::exception_ptr error, T result) {
        failure = error;
        if (!error)
            value.emplace(std::move(result));
    });
    io.run_for(limit);
    if (failure)
        std::rethrow_exception(failure);
    if (!value) {
        ADD_FAILURE() << "coroutine did not end within " << limit.count() << " ms";
        return T{};
    }
    return std::move(*value);
}

} // namespace tolvane::test
