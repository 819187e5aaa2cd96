#pragma once

#include <expected>
#include <filesystem>
#include <string>

namespace tolvane::platform {

// The folder that holds the program's resources: the folder of the running executable. The error is
// the system's text when the executable's path cannot be read.
std::expected<std::filesystem::path, std::string> resource_folder();

// The number of processors this program may run on (at least 1).
unsigned available_cores();

} // namespace tolvane::platform
