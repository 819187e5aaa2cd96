/*
 * Starts the task threads and winds them and the blocking pool down in order.
 */
#include "core/async_runtime.hpp"

namespace tolvane {

AsyncRuntime::AsyncRuntime(unsigned task_threads, unsigned blocking_threads)
    : m_guard(boost::asio::make_work_guard(m_io))
    , m_blocking(blocking_threads)
    , m_blocking_strand(boost::asio::make_strand(m_blocking.get_executor()))
{
    for (unsigned i = 0; i < task_threads; ++i)
        m_threads.emplace_back([this] { m_io.run(); });
}

AsyncRuntime::~AsyncRuntime()
{
    shutdown();
}

void AsyncRuntime::shutdown()
{
    // Without the guard run() may return, and stop() makes it do so even with tasks queued;
    // clearing the jthreads then joins them.
    m_guard.reset();
    m_io.stop();
    m_threads.clear();
    m_blocking.stop();
    m_blocking.join();
}

} // namespace tolvane
