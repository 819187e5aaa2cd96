#pragma once

#include "chat/cancel_signal.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <exception>
#include <optional>
#include <string>
#include <type_traits>

namespace tolvane::chat {

// The stop handle of one model request that the page may cancel by id. Opened on the UI thread when
// the call arrives, before its task starts, so a cancel_ollama_chat that follows the start always
// finds the signal (it is registered in ChatCancelRegistry here). It also gives the request the
// strand it runs on, which the race needs: both contenders and the signal's wake-up share it.
// Closing it (destruction) removes the registry entry when it is still this request's own.
class CancelRegistration {
public:
    // Without a request id nothing is registered and the request cannot be stopped.
    CancelRegistration(boost::asio::io_context& io, std::optional<std::string> request_id);
    ~CancelRegistration();
    CancelRegistration(CancelRegistration&& other) noexcept;
    CancelRegistration& operator=(CancelRegistration&&) = delete;

    const boost::asio::any_io_executor& strand() const { return m_strand; }
    const std::optional<std::string>& request_id() const { return m_request_id; }
    // The request's signal, or nullptr without a request id.
    const CancelSignal* signal() const { return m_signal.get(); }
    CancelSignal* signal() { return m_signal.get(); }

private:
    boost::asio::any_io_executor m_strand;
    std::optional<std::string> m_request_id;
    std::shared_ptr<CancelSignal> m_signal;
};

namespace detail {

template <typename T>
boost::asio::awaitable<std::optional<T>> race_on_strand(CancelSignal* signal, boost::asio::awaitable<T> work)
{
    using namespace boost::asio::experimental::awaitable_operators;
    if (signal == nullptr)
        co_return co_await std::move(work);
    auto winner = co_await (std::move(work) || signal->wait());
    if (winner.index() != 0)
        co_return std::nullopt;
    co_return std::move(std::get<0>(winner));
}

} // namespace detail

// Runs `work`; when it throws, answers `failure(<the exception's text>)` instead, so a request whose
// step throws still answers as its kind of failure. A work that the race has already stopped (its
// signal fired) passes its exception on untouched: the race drops it.
template <typename T, typename Failure>
boost::asio::awaitable<T> answering_on_throw(
    boost::asio::awaitable<T> work, const CancelSignal* signal, Failure failure)
{
    std::exception_ptr thrown;
    try {
        co_return co_await std::move(work);
    } catch (...) {
        thrown = std::current_exception();
    }
    if (signal != nullptr && signal->fired())
        std::rethrow_exception(thrown);
    std::string text = "unknown error";
    try {
        std::rethrow_exception(thrown);
    } catch (const std::exception& error) {
        text = error.what();
    } catch (...) {
    }
    co_return failure(text);
}

// Runs `work` on the registration's strand, raced against its signal when it has one. The loser is
// dropped at once: a request that loses abandons its exchange and its connection closes. Answers
// nothing when the signal won.
template <typename T>
boost::asio::awaitable<std::optional<T>> run_cancellable(
    CancelRegistration& registration, boost::asio::awaitable<T> work)
{
    co_return co_await boost::asio::co_spawn(registration.strand(),
        detail::race_on_strand(registration.signal(), std::move(work)), boost::asio::use_awaitable);
}

} // namespace tolvane::chat
