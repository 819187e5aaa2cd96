/*
 * Asks the kernel for the memory size through sysinfo.
 */
#include "platform/memory.hpp"

#include <sys/sysinfo.h>

namespace tolvane::platform {

std::uint64_t total_physical_memory_bytes()
{
    struct sysinfo info { };
    if (::sysinfo(&info) != 0)
        return 0;
    // totalram counts units of mem_unit bytes, not bytes.
    return static_cast<std::uint64_t>(info.totalram) * info.mem_unit;
}

} // namespace tolvane::platform
