/*
 * Builds a GLIBC_TUNABLES value that fixes malloc's mmap threshold and exports it for child
 * processes, keeping the settings already there.
 */
#include "platform/allocator_tunables.hpp"

#include <algorithm>
#include <cstdlib>

namespace tolvane::platform {

std::string tunables_with_fixed_mmap_threshold(std::string_view current)
{
    constexpr std::string_view NAME = "glibc.malloc.mmap_threshold=";
    std::size_t start = 0;
    while (start <= current.size()) {
        // Entries are separated by colons. The last one runs to the end of the text: in "a=1:b=2"
        // the entries start at 0 and 4, then start becomes 8, past the size of 7, and the loop
        // ends.
        const std::size_t end = std::min(current.find(':', start), current.size());
        if (current.substr(start, end - start).starts_with(NAME))
            return std::string(current);
        start = end + 1;
    }
    if (current.empty())
        return std::string(FIXED_MMAP_THRESHOLD);
    return std::string(current) + ":" + std::string(FIXED_MMAP_THRESHOLD);
}

void fix_mmap_threshold_for_children()
{
    const char* current = std::getenv("GLIBC_TUNABLES");
    const std::string value = tunables_with_fixed_mmap_threshold(current != nullptr ? current : "");
    ::setenv("GLIBC_TUNABLES", value.c_str(), 1);
}

} // namespace tolvane::platform
