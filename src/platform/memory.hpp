#pragma once

#include <cstdint>

namespace tolvane::platform {

// Total physical memory in bytes as the kernel reports it; 0 when the query fails.
std::uint64_t total_physical_memory_bytes();

} // namespace tolvane::platform
