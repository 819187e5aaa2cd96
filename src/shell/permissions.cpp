/*
 * Builds the page's permission tables and decides facility calls against them. page_capability
 * turns the list of operations into grants and attaches the URL scopes; check_facility_call then
 * weighs denials, grants and scopes in that order. The scope it returns is only collected here,
 * not compared with a URL. Window labels are matched with wildcard_matches, which takes any text.
 */
#include "shell/permissions.hpp"

#include <array>

namespace tolvane::shell {
namespace {

// Every operation granted to the page, by facility. The built-in facilities carry the shell's core
// default set plus setting the window size; nothing else that changes the window is granted.
constexpr auto GRANTED_OPERATIONS = std::to_array<std::string_view>({
    // Application information
    "app.bundle_type",
    "app.identifier",
    "app.name",
    "app.listen",
    "app.unlisten",
    "app.shell_version",
    "app.version",
    // Events
    "event.emit",
    "event.emit_to",
    "event.listen",
    "event.unlisten",
    // Images
    "image.from_bytes",
    "image.from_path",
    "image.new",
    "image.rgba",
    "image.size",
    // Menus
    "menu.append",
    "menu.create_default",
    "menu.get",
    "menu.insert",
    "menu.is_checked",
    "menu.is_enabled",
    "menu.items",
    "menu.new",
    "menu.popup",
    "menu.prepend",
    "menu.remove",
    "menu.remove_at",
    "menu.set_accelerator",
    "menu.set_as_app_menu",
    "menu.set_as_help_menu",
    "menu.set_as_window_menu",
    "menu.set_as_windows_menu",
    "menu.set_checked",
    "menu.set_enabled",
    "menu.set_icon",
    "menu.set_text",
    "menu.text",
    // Paths
    "path.basename",
    "path.dirname",
    "path.extname",
    "path.is_absolute",
    "path.join",
    "path.normalize",
    "path.resolve",
    "path.resolve_directory",
    // Resource handles
    "resources.close",
    // Tray icon
    "tray.get_by_id",
    "tray.new",
    "tray.remove_by_id",
    "tray.set_icon",
    "tray.set_icon_as_template",
    "tray.set_menu",
    "tray.set_show_menu_on_left_click",
    "tray.set_temp_dir_path",
    "tray.set_title",
    "tray.set_tooltip",
    "tray.set_visible",
    // Web view
    "webview.list",
    "webview.toggle_devtools",
    "webview.position",
    "webview.size",
    // Window
    "window.available_monitors",
    "window.current_monitor",
    "window.cursor_position",
    "window.list",
    "window.inner_position",
    "window.inner_size",
    "window.toggle_maximize",
    "window.is_always_on_top",
    "window.is_closable",
    "window.is_decorated",
    "window.is_enabled",
    "window.is_focused",
    "window.is_fullscreen",
    "window.is_maximizable",
    "window.is_maximized",
    "window.is_minimizable",
    "window.is_minimized",
    "window.is_resizable",
    "window.is_visible",
    "window.monitor_from_point",
    "window.outer_position",
    "window.outer_size",
    "window.primary_monitor",
    "window.scale_factor",
    "window.set_size",
    "window.theme",
    "window.title",
    // Native dialogs
    "dialog.ask",
    "dialog.confirm",
    "dialog.message",
    "dialog.open",
    "dialog.save",
    // HTTP fetch
    "http.fetch",
    "http.fetch_send",
    "http.fetch_read_body",
    "http.fetch_cancel",
    "http.fetch_cancel_body",
    // Opener
    "opener.open_url",
    "opener.reveal",
    // Updater
    "updater.check",
    "updater.download",
    "updater.install",
    "updater.download_and_install",
});

// Links the second http.fetch grant to its entry in operation_scopes; both places must use the
// same number.
constexpr std::uint64_t LOCAL_MODEL_SERVER_SCOPE = 1;

// Without a scope id the grant permits the operation but adds no URL patterns to the call's scope.
GrantEntry main_window_grant(std::optional<std::uint64_t> scope_id = std::nullopt)
{
    return GrantEntry{ OriginKind::Local, {}, { "main" }, {}, scope_id };
}

nlohmann::json url_value(std::string_view pattern)
{
    // The inner braces hold a key and its value, which makes this an object with one member rather
    // than a list.
    return nlohmann::json{ { "url", pattern } };
}

bool grant_applies(const GrantEntry& grant, const CallOrigin& origin)
{
    // A remote grant would need the caller's address; the page's capability has none, and a call
    // from a page that is not ours never matches a local grant.
    if (grant.origin != OriginKind::Local || !origin.local)
        return false;
    // One matching pattern is enough; a grant with no window patterns applies to no window.
    for (const std::string& pattern : grant.window_patterns) {
        if (wildcard_matches(pattern, origin.window_label))
            return true;
    }
    return false;
}

std::string_view facility_of(std::string_view operation)
{
    // "dialog.open" gives "dialog". Without a dot, find returns npos and the whole name comes
    // back.
    return operation.substr(0, operation.find('.'));
}

} // namespace

std::size_t PermissionTables::grant_entry_count() const
{
    // Counts grants, not operations, so an operation with two grants adds two. Denied entries are
    // left out.
    std::size_t count = 0;
    for (const auto& [operation, grants] : allowed)
        count += grants.size();
    return count;
}

PermissionTables page_capability()
{
    PermissionTables tables;
    for (std::string_view operation : GRANTED_OPERATIONS)
        tables.allowed[std::string(operation)].push_back(main_window_grant());
    // Two operations hold a second grant: the open dialog (unscoped, so it changes nothing) and the
    // start of an HTTP request, whose second grant carries the only operation scope.
    tables.allowed["dialog.open"].push_back(main_window_grant());
    // The scope belongs to this operation alone: http.fetch_send, for example, has just its
    // unscoped grant and is given an empty scope.
    tables.allowed["http.fetch"].push_back(main_window_grant(LOCAL_MODEL_SERVER_SCOPE));
    tables.operation_scopes[LOCAL_MODEL_SERVER_SCOPE] = Scope{ { url_value("http://localhost:11434/**") }, {} };
    // Keyed by facility, so it reaches every permitted operation whose name starts with "opener.",
    // with no scope id on the grants.
    tables.facility_scopes["opener"]
        = Scope{ { url_value("mailto:*"), url_value("tel:*"), url_value("http://*"), url_value("https://*") }, {} };
    return tables;
}

bool is_facility_operation(std::string_view name)
{
    return name.find('.') != std::string_view::npos;
}

std::expected<Scope, std::string> check_facility_call(
    const PermissionTables& tables, std::string_view operation, const CallOrigin& origin)
{
    const auto refused = [&] { return std::unexpected("Command " + std::string(operation) + " not allowed by ACL"); };
    // Denials are read first, so one that applies to the caller outweighs any number of grants. A
    // denial for another window or origin is passed over.
    if (const auto denied = tables.denied.find(operation); denied != tables.denied.end()) {
        for (const GrantEntry& grant : denied->second) {
            if (grant_applies(grant, origin))
                return refused();
        }
    }
    const auto allowed = tables.allowed.find(operation);
    if (allowed == tables.allowed.end())
        return refused();

    Scope scope;
    // Kept apart from the scope because an empty scope doesn't mean refusal: dialog.open is
    // permitted by two grants that add no patterns.
    bool any = false;
    for (const GrantEntry& grant : allowed->second) {
        if (!grant_applies(grant, origin))
            continue;
        any = true;
        if (!grant.scope_id)
            continue;
        // The patterns of all applying grants are added together. An id without an entry in
        // operation_scopes adds nothing, yet its grant still permits the call.
        if (const auto found = tables.operation_scopes.find(*grant.scope_id); found != tables.operation_scopes.end()) {
            scope.allow.insert(scope.allow.end(), found->second.allow.begin(), found->second.allow.end());
            scope.deny.insert(scope.deny.end(), found->second.deny.begin(), found->second.deny.end());
        }
    }
    if (!any)
        return refused();
    // Added only after a grant has applied, so a facility scope can't permit an operation by
    // itself. For opener.open_url the grant adds nothing and the four opener patterns come from
    // here.
    if (const auto facility = tables.facility_scopes.find(facility_of(operation));
        facility != tables.facility_scopes.end()) {
        scope.allow.insert(scope.allow.end(), facility->second.allow.begin(), facility->second.allow.end());
        scope.deny.insert(scope.deny.end(), facility->second.deny.begin(), facility->second.deny.end());
    }
    return scope;
}

// The whole text must match, and case counts. An empty pattern matches only an empty text, and
// "**" means the same as "*".
bool wildcard_matches(std::string_view pattern, std::string_view text)
{
    // Iterative matcher with one backtrack point: linear in practice, no recursion on hostile input.
    std::size_t p = 0, t = 0, star = std::string_view::npos, resume = 0;
    while (t < text.size()) {
        // The star is tested before the plain comparison, so a '*' in the pattern is a wildcard
        // even where the text holds a '*' too. It starts by matching nothing; resume marks where
        // its run ends.
        if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            resume = t;
        } else if (p < pattern.size() && pattern[p] == text[t]) {
            ++p;
            ++t;
        } else if (star != std::string_view::npos) {
            // On a mismatch the latest star takes one more character and the rest of the pattern
            // is tried again. With "a*c" and "abcc" the star first takes "b", then "bc", and the
            // last "c" matches. Earlier stars need no retry, since the latest one can take up
            // whatever they would.
            p = star + 1;
            t = ++resume;
        } else {
            return false;
        }
    }
    // The text is used up, so what remains of the pattern must be stars, each matching nothing:
    // "ab*" matches "ab", but "ab*c" doesn't.
    while (p < pattern.size() && pattern[p] == '*')
        ++p;
    return p == pattern.size();
}

} // namespace tolvane::shell
