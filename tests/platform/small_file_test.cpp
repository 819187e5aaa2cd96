#include "platform/file_io.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <fstream>

namespace tolvane::platform {
namespace {

// /proc and /sys entries can fail on read (a process that ends between open and read gives ESRCH);
// such a read must give none, never an exception out of the stream library.
TEST(SmallFile, ReadErrorsGiveNoneAndLimitsHold)
{
    test::TempDir folder;
    const auto file = folder.path() / "marker";
    std::ofstream(file) << "123456789";

    EXPECT_EQ(read_small_file(file), "123456789");
    EXPECT_EQ(read_small_file(file, 4), "1234");
    EXPECT_EQ(read_small_file(folder.path() / "absent"), std::nullopt);
    // A folder opens but every read fails (EISDIR).
    EXPECT_EQ(read_small_file(folder.path()), std::nullopt);
    EXPECT_TRUE(read_small_file("/proc/self/stat").has_value());
}

} // namespace
} // namespace tolvane::platform
