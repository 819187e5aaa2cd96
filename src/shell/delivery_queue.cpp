/*
 * Deliveries collect under the mutex and run outside it, in the order posted. One wake covers
 * every post until a drain finds the queue empty; after close, new deliveries are discarded.
 */
#include "shell/delivery_queue.hpp"

#include <utility>

namespace tolvane::shell {

void DeliveryQueue::post(std::function<void()> delivery)
{
    bool wake = false;
    {
        std::lock_guard lock(m_mutex);
        if (m_closed)
            return;
        m_items.push_back(std::move(delivery));
        if (!m_wake_pending) {
            m_wake_pending = true;
            wake = true;
        }
    }
    if (wake)
        m_wake();
}

void DeliveryQueue::run_or_post(std::function<void()> delivery)
{
    if (std::this_thread::get_id() == m_ui_thread) {
        std::unique_lock lock(m_mutex);
        if (m_closed)
            return;
        if (m_items.empty() && !m_wake_pending) {
            lock.unlock();
            delivery();
            return;
        }
    }
    post(std::move(delivery));
}

void DeliveryQueue::drain()
{
    for (;;) {
        std::deque<std::function<void()>> batch;
        {
            std::lock_guard lock(m_mutex);
            if (m_items.empty()) {
                // Cleared under the same lock that found the queue empty, so a post made by a
                // running delivery joins the next pass without a second wake.
                m_wake_pending = false;
                return;
            }
            batch.swap(m_items);
        }
        for (auto& delivery : batch)
            delivery();
    }
}

void DeliveryQueue::close()
{
    // Declared outside the locked block, so the dropped closures are destroyed after the mutex is
    // released.
    std::deque<std::function<void()>> dropped;
    {
        std::lock_guard lock(m_mutex);
        m_closed = true;
        dropped.swap(m_items);
    }
}

} // namespace tolvane::shell
