#pragma once

#include <expected>
#include <string>

namespace tolvane::shell {

// Hands addresses and files to the desktop's default programs. The launched program gets /dev/null
// for its standard streams, so it never holds the program's own output open. Any thread.

// Opens an http(s), mailto or tel address; other schemes are refused.
std::expected<void, std::string> open_url_with_desktop(const std::string& url);

// Opens a local file or folder.
std::expected<void, std::string> open_path_with_desktop(const std::string& path);

// Shows a file in the file manager, selected where the file manager supports it; otherwise opens
// the folder that holds it.
std::expected<void, std::string> reveal_in_file_manager(const std::string& path);

} // namespace tolvane::shell
