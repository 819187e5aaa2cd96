/*
 * Keeps the signals in a locked map: insert puts one in, cancel or remove_own takes it out, and
 * whichever of those two comes second finds that signal gone.
 */
#include "chat/cancel_registry.hpp"

#include "core/diagnostics.hpp"

#include <utility>

namespace tolvane::chat {

ChatCancelRegistry& ChatCancelRegistry::instance()
{
    // Allocated and not deleted, so a registration destroyed during program exit still finds a
    // live mutex.
    static ChatCancelRegistry* registry = new ChatCancelRegistry();
    return *registry;
}

void ChatCancelRegistry::insert(const std::string& request_id, std::shared_ptr<CancelSignal> signal)
{
    // Declared outside the locked block, so a replaced signal whose last reference this is gets
    // destroyed after the mutex is released.
    std::shared_ptr<CancelSignal> replaced;
    {
        std::lock_guard lock(m_mutex);
        auto& slot = m_signals[request_id];
        replaced = std::exchange(slot, std::move(signal));
    }
}

void ChatCancelRegistry::remove_own(const std::string& request_id, const CancelSignal* own)
{
    std::shared_ptr<CancelSignal> removed;
    {
        std::lock_guard lock(m_mutex);
        const auto it = m_signals.find(request_id);
        if (it == m_signals.end() || it->second.get() != own)
            return;
        removed = std::move(it->second);
        m_signals.erase(it);
    }
}

bool ChatCancelRegistry::cancel(const std::string& request_id)
{
    std::shared_ptr<CancelSignal> taken;
    {
        std::lock_guard lock(m_mutex);
        const auto it = m_signals.find(request_id);
        if (it == m_signals.end())
            return false;
        taken = std::move(it->second);
        m_signals.erase(it);
    }
    diag_line("[Tolvane ollama] cancel signalled - request_id=" + request_id);
    // The reference in `taken` keeps the signal alive here even when its registration is destroyed
    // meanwhile on another thread.
    taken->fire();
    return true;
}

bool ChatCancelRegistry::contains(const std::string& request_id) const
{
    std::lock_guard lock(m_mutex);
    return m_signals.contains(request_id);
}

} // namespace tolvane::chat
