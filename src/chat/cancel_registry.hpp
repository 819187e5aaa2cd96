#pragma once

#include "chat/cancel_signal.hpp"

#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace tolvane::chat {

// The process-wide map from request id to the CancelSignal of the model request running under that
// id. Created on first use and never destroyed; every member may be called from any thread. The
// mutex is held for one insert, removal or lookup only: never across a wait and never while an
// event or a diagnostic line is written.
class ChatCancelRegistry {
public:
    static ChatCancelRegistry& instance();

    // Puts `signal` under `request_id`, replacing (without firing) any signal held there.
    void insert(const std::string& request_id, std::shared_ptr<CancelSignal> signal);
    // Removes the entry under `request_id` only when it is still `own`: a later request that reused
    // the id keeps its entry, and so stays stoppable.
    void remove_own(const std::string& request_id, const CancelSignal* own);
    // Takes the entry under `request_id` out and fires it, writing the cancel line. An unknown id
    // changes nothing, writes nothing and answers false.
    bool cancel(const std::string& request_id);
    bool contains(const std::string& request_id) const;

private:
    ChatCancelRegistry() = default;

    mutable std::mutex m_mutex;
    std::map<std::string, std::shared_ptr<CancelSignal>, std::less<>> m_signals;
};

} // namespace tolvane::chat
