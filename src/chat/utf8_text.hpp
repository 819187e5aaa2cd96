#pragma once

#include <algorithm>
#include <cstddef>
#include <string_view>

namespace tolvane::chat {

// The first `count` code points of `text` (valid UTF-8), or all of it when it is shorter.
std::string_view first_code_points(std::string_view text, std::size_t count);

} // namespace tolvane::chat
