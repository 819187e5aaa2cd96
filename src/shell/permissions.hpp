#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tolvane::shell {

// The page's permissions in resolved form: which facility operations ("dialog.open") the page may
// call, from which window and origin, and with which URL scopes. Built once with the application
// context and only read afterwards, from the UI thread.

enum class OriginKind { Local, Remote };

// One grant of an operation. Every grant of our one capability is local, for window "main".
struct GrantEntry {
    OriginKind origin = OriginKind::Local;
    std::string remote_pattern; // only for OriginKind::Remote
    std::vector<std::string> window_patterns; // wildcard patterns of window labels
    std::vector<std::string> webview_patterns;
    std::optional<std::uint64_t> scope_id;
};

// Allowed and denied values of a scope; each value is an object {"url": pattern}.
struct Scope {
    std::vector<nlohmann::json> allow;
    std::vector<nlohmann::json> deny;
};

struct PermissionTables {
    std::map<std::string, std::vector<GrantEntry>, std::less<>> allowed;
    std::map<std::string, std::vector<GrantEntry>, std::less<>> denied;
    std::map<std::uint64_t, Scope> operation_scopes;
    std::map<std::string, Scope, std::less<>> facility_scopes;
    // The program's own commands are never looked up here.
    bool app_commands_checked = false;

    std::size_t grant_entry_count() const;
};

// The one capability of the page: the shell's core defaults, setting the window size, the native
// dialogs, HTTP fetch limited to the local model server, the opener and the updater.
PermissionTables page_capability();

// Where a page call comes from.
struct CallOrigin {
    std::string_view window_label;
    // True when the calling page was loaded from the embedded assets (tolvane://localhost/).
    bool local = false;
};

// True when `operation` names a facility operation rather than one of the program's commands:
// facility operations are "<facility>.<operation>", command names never hold a dot.
bool is_facility_operation(std::string_view name);

// Decides a facility call. On success gives the scope gathered from the grants that apply plus the
// facility's own scope; otherwise "Command <operation> not allowed by ACL".
std::expected<Scope, std::string> check_facility_call(
    const PermissionTables& tables, std::string_view operation, const CallOrigin& origin);

// Wildcard match where '*' stands for any run of characters.
bool wildcard_matches(std::string_view pattern, std::string_view text);

} // namespace tolvane::shell
