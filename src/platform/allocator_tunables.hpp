#pragma once

#include <string>
#include <string_view>

namespace tolvane::platform {

// glibc's allocator raises its mmap threshold each time a large block it mapped is freed, so that later
// blocks of that size come from the heap, where they stay resident once freed. The web process paints
// the window through several full-window scratch surfaces at start and would keep about 12 MB of such
// freed heap for its whole life. With the threshold fixed at glibc's own starting value every large
// block is mapped, and given back when freed.
inline constexpr std::string_view FIXED_MMAP_THRESHOLD = "glibc.malloc.mmap_threshold=131072";

// The GLIBC_TUNABLES value that fixes the mmap threshold on top of `current` (the value in force, empty
// when unset); a threshold that `current` already sets stays as it is.
std::string tunables_with_fixed_mmap_threshold(std::string_view current);

// Puts that value in this process's environment, which the engine's web and network processes and every
// other child inherit (the allocator reads it when a process starts, so this process keeps its own).
// Call at the start of main, before any thread runs.
void fix_mmap_threshold_for_children();

} // namespace tolvane::platform
