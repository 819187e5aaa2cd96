#pragma once

#include <expected>
#include <filesystem>
#include <string>

namespace tolvane::platform {

// The per-user application-data folder: $XDG_DATA_HOME when set and absolute, else
// $HOME/.local/share. The error is "Cannot locate app data directory" when neither resolves.
std::expected<std::filesystem::path, std::string> app_data_dir();

// The program's own data folder, "<app_data_dir>/TolvaneLocal". It is not created here.
std::expected<std::filesystem::path, std::string> tolvane_data_dir();

} // namespace tolvane::platform
