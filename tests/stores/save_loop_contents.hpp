#pragma once

#include <string>

namespace tolvane::test {

// The two store texts that the save-loop helper writes in turn. They differ in length and in every
// byte, so a file mixed from both or cut short matches neither.
inline std::string save_loop_text(int which)
{
    const std::size_t length = which == 0 ? (1 << 16) : (3 << 15);
    return "[\"" + std::string(length, which == 0 ? 'a' : 'b') + "\"]";
}

} // namespace tolvane::test
