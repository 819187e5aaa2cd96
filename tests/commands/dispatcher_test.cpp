#include "commands/command_table.hpp"
#include "commands/system_commands.hpp"
#include "support/call_harness.hpp"

#include <gtest/gtest.h>

#include <set>

namespace tolvane {
namespace {

TEST(Dispatcher, UnknownAndNearMissNamesAreNotFound)
{
    test::CallHarness harness;
    for (const auto& entry : command_table()) {
        const std::string name(entry.name);
        std::string upper = name;
        upper[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(upper[0])));
        for (const std::string& miss : { name.substr(0, name.size() - 1), upper, name + " ", " " + name }) {
            auto result = harness.call(miss);
            ASSERT_FALSE(result) << miss;
            EXPECT_EQ(result.error(), "Command " + miss + " not found");
        }
    }
    EXPECT_EQ(harness.call("").error(), "Command  not found");
}

TEST(Dispatcher, TableNamesAreUniqueAndEachHasExactlyOneRoute)
{
    std::set<std::string_view> names;
    for (const auto& entry : command_table()) {
        EXPECT_TRUE(names.insert(entry.name).second) << entry.name;
        const int routes = (entry.ui != nullptr) + (entry.task != nullptr) + (entry.disk != nullptr);
        EXPECT_EQ(routes, 1) << entry.name;
    }
}

TEST(SystemRam, RoundsWholeGibibytesHalfAwayFromZero)
{
    const std::vector<std::pair<std::uint64_t, std::optional<std::uint32_t>>> cases = {
        { 0, std::nullopt },
        { 17'000'000'000ULL, 16 },
        { static_cast<std::uint64_t>(7.4 * 1073741824.0), 7 },
        { static_cast<std::uint64_t>(1.5 * 1073741824.0), 2 },
        { 1, 0 },
    };
    for (const auto& [bytes, expected] : cases)
        EXPECT_EQ(ram_gib_rounded(bytes), expected) << bytes;
}

TEST(SystemRam, CommandAnswersThisMachinesMemory)
{
    test::CallHarness harness;
    auto result = harness.call("get_system_ram_gb", { { "extra", true } });
    ASSERT_TRUE(result) << result.error();
    ASSERT_TRUE(result->is_number_unsigned());
    EXPECT_GT(result->get<std::uint32_t>(), 0U);
}

} // namespace
} // namespace tolvane
