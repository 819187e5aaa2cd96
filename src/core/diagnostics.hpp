#pragma once

#include <string_view>

namespace tolvane {

// Writes one diagnostic line to standard error in a single write, so lines of different threads
// never interleave. `line` carries its own "[Tolvane area]" tag and no line feed.
void diag_line(std::string_view line);

} // namespace tolvane
