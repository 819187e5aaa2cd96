#pragma once

#include "commands/command_call.hpp"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <string_view>

namespace tolvane::shell {

// The events the page currently listens to, so that only those travel into the page. Owned by the
// window; UI thread only. A page load starts with no listeners.
class EventListeners {
public:
    // "event.listen" {event}: registers one listener and answers its id.
    CommandResult listen(const nlohmann::json& args);
    // "event.unlisten" {event, eventId}: removes that listener; an unknown id is no error.
    CommandResult unlisten(const nlohmann::json& args);

    bool wanted(std::string_view event) const;
    void clear();

private:
    std::map<std::string, std::set<std::uint64_t>, std::less<>> m_listeners;
    std::uint64_t m_next_id = 1;
};

} // namespace tolvane::shell
