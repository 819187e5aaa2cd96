#pragma once

#include <string>

namespace tolvane {

// One chat message as the page sends it: role "user", "assistant" or "system", and its text.
struct ChatMsg {
    std::string role;
    std::string content;
    bool operator==(const ChatMsg&) const = default;
};

} // namespace tolvane
