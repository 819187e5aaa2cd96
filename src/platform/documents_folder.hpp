#pragma once

#include <filesystem>
#include <optional>

namespace tolvane::platform {

// The user's Documents folder as the desktop names it: XDG_DOCUMENTS_DIR from
// "$XDG_CONFIG_HOME/user-dirs.dirs" (default "$HOME/.config"), with "$HOME" expanded, when it is set
// to an absolute path; else "$HOME/Documents". None only when no absolute HOME is known. The folder
// need not exist yet: callers create what they need under it. Read from the environment at each
// call, so tests can point HOME and XDG_CONFIG_HOME at a temporary folder.
std::optional<std::filesystem::path> documents_folder();

} // namespace tolvane::platform
