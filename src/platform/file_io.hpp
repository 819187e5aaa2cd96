#pragma once

#include <chrono>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

// Whole-file reads and crash-safe whole-file replacement. Every error is a text in the form the page
// shows: the system's message for the error code, then " (os error N)". Any thread may call these.
namespace tolvane::platform {

// "<system message> (os error <error_number>)".
std::string os_error_text(int error_number);

// The file's bytes, following links. None only when the path does not exist; every other failure
// (no access, a folder of that name, a read error) is an error text.
std::expected<std::optional<std::string>, std::string> read_whole_file(const std::filesystem::path& file);

// The content of a small file such as a /proc or /sys entry, at most `max_bytes` of it; none when
// it cannot be opened or read (a process that has just ended makes reads fail). Never throws.
std::optional<std::string> read_small_file(const std::filesystem::path& file, std::size_t max_bytes = 1 << 20);

// Creates `folder` and any missing parent.
std::expected<void, std::string> create_folders(const std::filesystem::path& folder);

// Writes `data` to a new temporary file beside `file`, flushes it and renames it over `file` (over a
// symbolic link itself, not its target). The new file keeps the permissions of the regular file it
// replaces. The folder is not flushed. Nothing is left behind on failure, which gives the number of
// the system error.
std::expected<void, int> write_and_rename(const std::filesystem::path& file, std::string_view data);

// Removes the temporary files that write_and_rename left in `folder` when a process died during a
// save. Only for a folder that no running writer uses.
void remove_own_temporaries(const std::filesystem::path& folder);

// How long a temporary file of write_and_rename must have gone unchanged before
// remove_stale_temporaries counts it as left over: a writer takes the file's lock right after it has
// created it, and a file this young may still be in that moment.
inline constexpr std::chrono::seconds STALE_TEMPORARY_AGE{ 10 };

// Removes the temporary files of write_and_rename in `folder` that no writer holds any more: its
// process was killed before the rename. Only regular files of this user named exactly as those
// temporaries are, and unchanged for STALE_TEMPORARY_AGE, are removed; a writer that still runs (this
// program or another) holds its file's lock, which keeps it.
void remove_stale_temporaries(const std::filesystem::path& folder);

// Makes `file` hold exactly `data`, so that at every moment, even when the process is killed or the
// machine stops, the file holds either its old content or all of the new one: the bytes go to a new
// temporary file in the same folder, are flushed to the disk, and the temporary file is renamed over
// `file` (write_and_rename); the folder is flushed last so the rename itself survives. The new file
// keeps the permissions of the file it replaces. Nothing is left behind on failure.
std::expected<void, std::string> replace_file_atomically(const std::filesystem::path& file, std::string_view data);

// The file that `file` finally names when it is a symbolic link whose target exists; else `file`.
// Replacing a file through a rename replaces the link itself, so writers resolve links first.
std::filesystem::path final_target(const std::filesystem::path& file);

// The path that a write through `file` reaches: `file` itself unless it is a symbolic link, else the
// path its chain of links finally names, also when nothing is there yet (a link made ahead of its
// file). A relative link is read from the link's own folder. ELOOP for a chain of more than 40 links.
std::expected<std::filesystem::path, int> link_destination(const std::filesystem::path& file);

// Renames `file` (a file or a folder) to "<name><suffix>-<milliseconds now>" beside it without ever
// replacing something that already carries that name. Gives the new path.
std::expected<std::filesystem::path, std::string> set_aside(const std::filesystem::path& file, std::string_view suffix);

} // namespace tolvane::platform
