/*
 * Assembles the compiled-in description of the application: window settings, package data,
 * permissions, and the caller's page assets and icon. The version text is parsed strictly on the
 * way, and a failure becomes an exception, so no context is built around a version that does not
 * parse.
 */
#include "shell/app_context.hpp"

#include "tolvane/version.hpp"

#include <charconv>
#include <stdexcept>

namespace tolvane::shell {
namespace {

constexpr int WINDOW_WIDTH = 1320;
constexpr int WINDOW_HEIGHT = 820;

AppConfig configuration()
{
    // The minimum equals the opening size, so the window can grow but not shrink below 1320 by
    // 820.
    WindowConfig main_window{
        .label = "main",
        .url = "index.html",
        .title = "Tolvane Local",
        .width = WINDOW_WIDTH,
        .height = WINDOW_HEIGHT,
        .min_width = WINDOW_WIDTH,
        .min_height = WINDOW_HEIGHT,
        .resizable = true,
    };
    return AppConfig{ APP_NAME, APP_VERSION, "com.brackwell.local", { main_window } };
}

} // namespace

std::expected<SemanticVersion, std::string> parse_semantic_version(std::string_view text)
{
    unsigned parts[3] = {};
    const char* cursor = text.data();
    const char* end = text.data() + text.size();
    for (int i = 0; i < 3; ++i) {
        if (i > 0) {
            if (cursor == end || *cursor != '.')
                return std::unexpected("invalid version: " + std::string(text));
            ++cursor;
        }
        const auto [next, error] = std::from_chars(cursor, end, parts[i]);
        // from_chars takes no sign or space for an unsigned value and reports overflow as an
        // error. The last test refuses leading zeros: "01" advances two characters from a '0',
        // while a lone "0" passes.
        if (error != std::errc() || next == cursor || (*cursor == '0' && next - cursor > 1))
            return std::unexpected("invalid version: " + std::string(text));
        cursor = next;
    }
    if (cursor != end)
        return std::unexpected("invalid version: " + std::string(text));
    return SemanticVersion{ parts[0], parts[1], parts[2] };
}

AppContext generated_app_context(AssetStore assets, std::span<const unsigned char> window_icon_png)
{
    AppConfig config = configuration();
    auto version = parse_semantic_version(config.version);
    if (!version)
        throw std::runtime_error(version.error());
    PackageInfo package{ APP_NAME, *version, "brackwell", "Tolvane Local \u2014 private local AI chat",
        "tolvane-local" };
    return AppContext{ std::move(config), std::move(package), window_icon_png, assets, page_capability() };
}

} // namespace tolvane::shell
