/*
 * Finds the per-user data folder from the environment, trying XDG_DATA_HOME before HOME, and
 * derives the program's own folder from it.
 */
#include "platform/data_folder.hpp"

#include <cstdlib>

namespace tolvane::platform {
namespace {

std::filesystem::path absolute_env(const char* name)
{
    const char* value = std::getenv(name);
    if (value == nullptr || *value == '\0')
        return {};
    std::filesystem::path path(value);
    // An empty path stands for unset, empty and relative values alike, so a relative XDG_DATA_HOME
    // falls through to HOME instead of depending on the working directory.
    return path.is_absolute() ? path : std::filesystem::path{};
}

} // namespace

std::expected<std::filesystem::path, std::string> app_data_dir()
{
    if (auto xdg = absolute_env("XDG_DATA_HOME"); !xdg.empty())
        return xdg;
    if (auto home = absolute_env("HOME"); !home.empty())
        return home / ".local" / "share";
    return std::unexpected(std::string("Cannot locate app data directory"));
}

std::expected<std::filesystem::path, std::string> tolvane_data_dir()
{
    auto base = app_data_dir();
    if (!base)
        return base;
    return *base / "TolvaneLocal";
}

} // namespace tolvane::platform
