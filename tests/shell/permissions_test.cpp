#include "shell/permissions.hpp"

#include <gtest/gtest.h>

namespace tolvane::shell {
namespace {

const CallOrigin PAGE{ "main", true };

TEST(PageCapability, GrantsExactlyTheResolvedOperationsAndEntries)
{
    const PermissionTables tables = page_capability();
    EXPECT_EQ(tables.allowed.size(), 105u);
    EXPECT_EQ(tables.grant_entry_count(), 107u);
    EXPECT_TRUE(tables.denied.empty());
    EXPECT_FALSE(tables.app_commands_checked);
    for (const auto& [operation, grants] : tables.allowed) {
        ASSERT_FALSE(grants.empty()) << operation;
        for (const GrantEntry& grant : grants) {
            EXPECT_EQ(grant.origin, OriginKind::Local) << operation;
            EXPECT_EQ(grant.window_patterns, std::vector<std::string>{ "main" }) << operation;
            EXPECT_TRUE(grant.webview_patterns.empty()) << operation;
        }
    }
}

TEST(PageCapability, OperationsThePageUsesRunFromTheMainWindowOnly)
{
    const PermissionTables tables = page_capability();
    for (const char* operation : { "event.listen", "event.unlisten", "path.join", "path.dirname", "dialog.open",
             "dialog.save", "updater.check", "updater.download_and_install", "opener.open_url", "window.set_size" }) {
        EXPECT_TRUE(check_facility_call(tables, operation, PAGE)) << operation;
        for (const CallOrigin other : { CallOrigin{ "settings", true }, CallOrigin{ "main", false },
                 CallOrigin{ "", true }, CallOrigin{ "mainx", true } }) {
            const auto refused = check_facility_call(tables, operation, other);
            ASSERT_FALSE(refused) << operation << " from " << other.window_label;
            EXPECT_EQ(refused.error(), std::string("Command ") + operation + " not allowed by ACL");
        }
    }
}

TEST(PageCapability, WindowChangesAndUngrantedFacilitiesAreRefused)
{
    const PermissionTables tables = page_capability();
    for (const char* operation : { "window.close", "window.hide", "window.set_title", "window.set_position",
             "window.minimize", "window.set_fullscreen", "fs.read_file", "clipboard.write_text", "shell.execute",
             "notification.notify", "dialog.", "dialog.open.extra" }) {
        const auto refused = check_facility_call(tables, operation, PAGE);
        ASSERT_FALSE(refused) << operation;
        EXPECT_EQ(refused.error(), std::string("Command ") + operation + " not allowed by ACL");
    }
}

TEST(PageCapability, ScopesComeOnlyFromScopedEntriesAndTheFacility)
{
    const PermissionTables tables = page_capability();
    // The unscoped grant of http.fetch must not widen its scope to "anything".
    const auto fetch = check_facility_call(tables, "http.fetch", PAGE);
    ASSERT_TRUE(fetch);
    ASSERT_EQ(fetch->allow.size(), 1u);
    EXPECT_EQ(fetch->allow[0], (nlohmann::json{ { "url", "http://localhost:11434/**" } }));
    EXPECT_TRUE(fetch->deny.empty());

    const auto opener = check_facility_call(tables, "opener.reveal", PAGE);
    ASSERT_TRUE(opener);
    EXPECT_EQ(opener->allow.size(), 4u);

    const auto dialog = check_facility_call(tables, "dialog.open", PAGE);
    ASSERT_TRUE(dialog);
    EXPECT_TRUE(dialog->allow.empty());
}

TEST(PermissionTablesCheck, DeniedEntriesWinOverGrants)
{
    PermissionTables tables = page_capability();
    tables.denied["path.join"].push_back(GrantEntry{ OriginKind::Local, {}, { "m*" }, {}, {} });
    const auto refused = check_facility_call(tables, "path.join", PAGE);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "Command path.join not allowed by ACL");
    EXPECT_TRUE(check_facility_call(tables, "path.dirname", PAGE));
}

TEST(FacilityNames, OnlyDottedNamesAreFacilityOperations)
{
    EXPECT_TRUE(is_facility_operation("dialog.open"));
    EXPECT_FALSE(is_facility_operation("get_system_ram_gb"));
    EXPECT_FALSE(is_facility_operation(""));
}

TEST(Wildcards, MatchAnyRunAndStayLinearOnHostileInput)
{
    EXPECT_TRUE(wildcard_matches("main", "main"));
    EXPECT_FALSE(wildcard_matches("main", "main2"));
    EXPECT_TRUE(wildcard_matches("m*n", "main"));
    EXPECT_TRUE(wildcard_matches("*", ""));
    EXPECT_FALSE(wildcard_matches("a*b*c", "aXbY"));
    const std::string long_text(20000, 'a');
    EXPECT_FALSE(wildcard_matches("*a*a*a*a*a*a*a*b", long_text));
}

} // namespace
} // namespace tolvane::shell
