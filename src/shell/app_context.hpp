#pragma once

#include "shell/asset_store.hpp"
#include "shell/permissions.hpp"

#include <span>
#include <string>
#include <vector>

namespace tolvane::shell {

// Everything the window shell knows about the application, compiled into the program: built once
// by `generated_app_context` on the context thread, then moved into the application and only read.

struct WindowConfig {
    std::string label;
    std::string url; // relative to the page's origin
    std::string title;
    int width = 0;
    int height = 0;
    int min_width = 0;
    int min_height = 0;
    bool resizable = true;
};

struct SemanticVersion {
    unsigned major = 0;
    unsigned minor = 0;
    unsigned patch = 0;
};

struct PackageInfo {
    std::string name;
    SemanticVersion version;
    std::string authors;
    std::string description;
    std::string executable_name;
};

struct AppConfig {
    std::string product_name;
    std::string version;
    std::string identifier;
    std::vector<WindowConfig> windows;
};

struct AppContext {
    AppConfig config;
    PackageInfo package;
    // The window icon, a 32 by 32 PNG.
    std::span<const unsigned char> window_icon_png;
    AssetStore assets;
    PermissionTables permissions;
};

// Parses "major.minor.patch" (digits only, no pre-release or build part).
std::expected<SemanticVersion, std::string> parse_semantic_version(std::string_view text);

// Builds the application context around the embedded page and icon. Throws when the built-in version
// text does not parse, which start-up treats as a failed context build.
AppContext generated_app_context(AssetStore assets, std::span<const unsigned char> window_icon_png);

} // namespace tolvane::shell
