/*
 * Checks the function that adds a fixed mmap threshold to a glibc tunables string, using a table
 * of current and expected values.
 */
#include "platform/allocator_tunables.hpp"

#include <gtest/gtest.h>

namespace tolvane::platform {
namespace {

TEST(AllocatorTunables, FixesTheMmapThresholdAndKeepsWhatIsAlreadySet)
{
    // Entries are joined with a colon, and an empty string gets none. A threshold already present
    // wins, even when it is 0, and the string then comes back unchanged.
    const struct {
        std::string_view current;
        std::string_view expected;
    } cases[] = {
        { "", "glibc.malloc.mmap_threshold=131072" },
        { "glibc.malloc.arena_max=2", "glibc.malloc.arena_max=2:glibc.malloc.mmap_threshold=131072" },
        { "glibc.malloc.mmap_threshold=65536", "glibc.malloc.mmap_threshold=65536" },
        { "glibc.malloc.arena_max=2:glibc.malloc.mmap_threshold=0",
            "glibc.malloc.arena_max=2:glibc.malloc.mmap_threshold=0" },
        // A name that only ends like the tunable is another one.
        { "x.glibc.malloc.mmap_threshold=1", "x.glibc.malloc.mmap_threshold=1:glibc.malloc.mmap_threshold=131072" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(tunables_with_fixed_mmap_threshold(c.current), c.expected) << "from \"" << c.current << "\"";
}

} // namespace
} // namespace tolvane::platform
