/*
 * Checks that a version text is accepted when it is three plain numbers, and that the context
 * built for the shell carries the expected names, window and version. The second test relies on
 * the parser that the first one covers: it parses the build's own version text and compares the
 * three parts with those stored in the package.
 */
#include "shell/app_context.hpp"
#include "tolvane/version.hpp"

#include <gtest/gtest.h>

#include <tuple>

namespace tolvane::shell {
namespace {

TEST(SemanticVersion, ParsesOnlyPlainThreePartVersions)
{
    const auto version = parse_semantic_version("0.1.3");
    ASSERT_TRUE(version);
    EXPECT_EQ(version->major, 0u);
    EXPECT_EQ(version->minor, 1u);
    EXPECT_EQ(version->patch, 3u);
    // The rows cover missing, extra and empty parts, a suffix, a leading zero, letters and a
    // leading space.
    for (const char* bad : { "", "0.1", "0.1.3.0", "0.1.3-beta", "01.1.3", "a.b.c", "0..3", "0.1.", " 0.1.3" })
        EXPECT_FALSE(parse_semantic_version(bad)) << bad;
}

TEST(GeneratedContext, DescribesTheOneMainWindowAndThePackage)
{
    const AppContext context = generated_app_context(AssetStore({}), {});
    EXPECT_EQ(context.config.product_name, "Tolvane Local");
    EXPECT_EQ(context.config.identifier, "com.brackwell.local");
    ASSERT_EQ(context.config.windows.size(), 1u);
    const WindowConfig& window = context.config.windows.front();
    EXPECT_EQ(window.label, "main");
    EXPECT_EQ(window.url, "index.html");
    EXPECT_EQ(window.title, "Tolvane Local");
    EXPECT_EQ(std::make_pair(window.width, window.height), std::make_pair(1320, 820));
    // The minimum equals the starting size, so the layout can count on at least 1320 by 820.
    EXPECT_EQ(std::make_pair(window.min_width, window.min_height), std::make_pair(1320, 820));
    EXPECT_EQ(context.package.description, "Tolvane Local \u2014 private local AI chat");
    // The package's version is the configuration's, which is the one the build stamps into the program.
    EXPECT_EQ(context.config.version, APP_VERSION);
    const auto stamped = parse_semantic_version(APP_VERSION);
    ASSERT_TRUE(stamped);
    EXPECT_EQ(std::tie(context.package.version.major, context.package.version.minor, context.package.version.patch),
        std::tie(stamped->major, stamped->minor, stamped->patch));
    // An exact count: allowing or removing one permission means changing this number too.
    EXPECT_EQ(context.permissions.allowed.size(), 105u);
}

} // namespace
} // namespace tolvane::shell
