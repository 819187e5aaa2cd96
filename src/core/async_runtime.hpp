#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <memory>
#include <thread>
#include <type_traits>
#include <vector>

namespace tolvane {

// The program's async runtime: an io_context driven by a few worker threads runs the command tasks
// (one coroutine each); a separate thread pool runs blocking work (file reads, child-process waits,
// database writes) so that it never stalls a task thread. Created once by main or by a test and
// destroyed after the window has closed; every member may be called from any thread.
class AsyncRuntime {
public:
    explicit AsyncRuntime(unsigned task_threads = 4, unsigned blocking_threads = 8);
    ~AsyncRuntime();
    AsyncRuntime(const AsyncRuntime&) = delete;
    AsyncRuntime& operator=(const AsyncRuntime&) = delete;

    boost::asio::io_context& io() { return m_io; }
    boost::asio::any_io_executor executor() { return m_io.get_executor(); }
    boost::asio::thread_pool& blocking_pool() { return m_blocking; }
    // One strand on the blocking pool: work posted to it runs one piece at a time, in posting order.
    boost::asio::strand<boost::asio::thread_pool::executor_type>& blocking_strand() { return m_blocking_strand; }

    // Runs `work` on the blocking pool and resumes the awaiting task with its result (or its exception).
    template <typename Work> boost::asio::awaitable<std::invoke_result_t<Work>> run_blocking(Work work)
    {
        return boost::asio::co_spawn(m_blocking.get_executor(), invoke(std::move(work)), boost::asio::use_awaitable);
    }

    // Stops accepting work and joins every thread; called by the destructor too.
    void shutdown();

private:
    // The work is a parameter of this coroutine rather than a capture of a coroutine lambda inside
    // run_blocking: GCC 12 destroyed such captures twice. (It still destroys twice a closure written
    // as a temporary inside the co_await expression itself, so callers name it or capture by
    // reference.)
    template <typename Work> static boost::asio::awaitable<std::invoke_result_t<Work>> invoke(Work work)
    {
        co_return work();
    }

    boost::asio::io_context m_io;
    boost::asio::executor_work_guard<boost::asio::io_context::executor_type> m_guard;
    boost::asio::thread_pool m_blocking;
    boost::asio::strand<boost::asio::thread_pool::executor_type> m_blocking_strand;
    std::vector<std::jthread> m_threads;
};

} // namespace tolvane
