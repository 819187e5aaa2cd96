/*
 * Checks how tolvane_data_dir picks its folder from the environment: an absolute XDG_DATA_HOME
 * first, then .local/share under an absolute HOME, otherwise an error. One table drives the test,
 * and each row sets both variables for a single call.
 */
#include "platform/data_folder.hpp"
#include "support/scoped_env.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>

namespace tolvane::platform {
namespace {

TEST(DataFolder, ResolvesXdgThenHomeAndFailsWithoutEither)
{
    struct Case {
        const char* xdg;
        const char* home;
        std::optional<std::string> expected;
    };
    // A relative or empty XDG value counts as unset, so rows two to four end under HOME. A
    // relative HOME is refused as well.
    const Case cases[] = {
        { "/x/data", "/home/u", "/x/data/TolvaneLocal" },
        { "relative/data", "/home/u", "/home/u/.local/share/TolvaneLocal" },
        { "", "/home/u", "/home/u/.local/share/TolvaneLocal" },
        { nullptr, "/home/u", "/home/u/.local/share/TolvaneLocal" },
        { nullptr, nullptr, std::nullopt },
        { nullptr, "relative", std::nullopt },
    };
    for (const auto& c : cases) {
        test::ScopedEnv xdg("XDG_DATA_HOME", c.xdg);
        test::ScopedEnv home("HOME", c.home);
        auto dir = tolvane_data_dir();
        if (c.expected) {
            ASSERT_TRUE(dir) << dir.error();
            EXPECT_EQ(dir->string(), *c.expected);
        } else {
            ASSERT_FALSE(dir);
            EXPECT_EQ(dir.error(), "Cannot locate app data directory");
        }
    }
}

} // namespace
} // namespace tolvane::platform
