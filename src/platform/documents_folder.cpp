/*
 * Finds the user's Documents folder from the desktop's user-dirs.dirs file, or falls back to a
 * fixed name under HOME. HOME is needed first, since it supplies the default config folder, the
 * expansion of "$HOME" and the fallback. A missing file, a missing key and a value that cannot be
 * expanded all end in the fallback.
 */
#include "platform/documents_folder.hpp"

#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>

namespace tolvane::platform {
namespace {

namespace fs = std::filesystem;

std::optional<fs::path> absolute_env(const char* name)
{
    const char* value = std::getenv(name);
    if (value == nullptr || value[0] != '/')
        return std::nullopt;
    return fs::path(value);
}

// One value of user-dirs.dirs: a double-quoted text that is either absolute or starts with "$HOME/";
// the file's own writer escapes nothing else that matters here.
std::optional<fs::path> expand_value(std::string_view value, const fs::path& home)
{
    // A lone quote character would pass both end tests, so the length is checked too.
    if (value.size() < 2 || value.front() != '"' || value.back() != '"')
        return std::nullopt;
    value = value.substr(1, value.size() - 2);
    if (value == "$HOME")
        return home;
    // The slash is cut off as well, because joining a path that starts with one would discard
    // home.
    if (value.starts_with("$HOME/"))
        return home / fs::path(value.substr(6));
    if (value.starts_with('/'))
        return fs::path(value);
    return std::nullopt;
}

std::optional<fs::path> configured_documents(const fs::path& home)
{
    const fs::path config = absolute_env("XDG_CONFIG_HOME").value_or(home / ".config");
    std::ifstream file(config / "user-dirs.dirs");
    std::optional<fs::path> found;
    std::string line;
    constexpr std::string_view KEY = "XDG_DOCUMENTS_DIR=";
    while (std::getline(file, line)) {
        std::string_view text(line);
        while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
            text.remove_prefix(1);
        while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r'))
            text.remove_suffix(1);
        // The last matching line wins, and an unusable value there clears a good one found
        // earlier. A line commented out with # does not match.
        if (text.starts_with(KEY))
            found = expand_value(text.substr(KEY.size()), home);
    }
    return found;
}

} // namespace

std::optional<fs::path> documents_folder()
{
    const auto home = absolute_env("HOME");
    if (!home)
        return std::nullopt;
    if (auto configured = configured_documents(*home))
        return configured;
    return *home / "Documents";
}

} // namespace tolvane::platform
