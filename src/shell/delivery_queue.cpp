#include "shell/delivery_queue.hpp"

#include <algorithm>
#include <utility>

namespace tolvane::shell {
namespace {

std::size_t bytes_of(const PageEvent& event)
{
    return event.name.size() + event.payload_json.size();
}

} // namespace

void DeliveryQueue::post(std::function<void()> delivery)
{
    post_item(Item{ std::move(delivery), {} }, 0);
}

void DeliveryQueue::post_event(PageEvent event)
{
    const std::size_t bytes = bytes_of(event);
    post_item(Item{ {}, std::move(event) }, bytes);
}

void DeliveryQueue::post_item(Item item, std::size_t event_bytes)
{
    bool wake = false;
    {
        std::lock_guard lock(m_mutex);
        if (m_closed)
            return;
        m_items.push_back(std::move(item));
        m_backlog_bytes += event_bytes;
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
        std::deque<Item> items;
        {
            std::lock_guard lock(m_mutex);
            if (m_items.empty()) {
                m_wake_pending = false;
                return;
            }
            items.swap(m_items);
        }
        std::vector<PageEvent> batch;
        std::size_t batch_bytes = 0;
        const auto hand_over = [&] {
            if (batch.empty())
                return;
            m_deliver_events(std::exchange(batch, {}), std::exchange(batch_bytes, 0));
        };
        for (auto& item : items) {
            if (item.delivery) {
                hand_over();
                item.delivery();
            } else {
                batch_bytes += bytes_of(item.event);
                batch.push_back(std::move(item.event));
            }
        }
        hand_over();
    }
}

void DeliveryQueue::close()
{
    std::deque<Item> dropped;
    {
        std::lock_guard lock(m_mutex);
        m_closed = true;
        dropped.swap(m_items);
        m_backlog_bytes = 0;
    }
}

void DeliveryQueue::batch_done(std::size_t bytes)
{
    std::lock_guard lock(m_mutex);
    m_backlog_bytes -= std::min(bytes, m_backlog_bytes);
}

std::size_t DeliveryQueue::backlog_bytes() const
{
    std::lock_guard lock(m_mutex);
    return m_backlog_bytes;
}

} // namespace tolvane::shell
