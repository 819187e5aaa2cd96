#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>

namespace tolvane::chat {

// The folder the export save dialog opens in: `preferred` as sent when its trimmed text is not empty
// and it names an existing folder (a text holding a NUL character names none); otherwise "Tolvane
// Local Exports" under `documents`, created with any missing parents (`documents` itself included).
// Errors: "Documents folder unavailable" when `documents` is none, or the system's text when the
// folder cannot be created.
std::expected<std::string, std::string> prepare_export_dir(
    const std::optional<std::string>& preferred, const std::optional<std::filesystem::path>& documents);

// Makes `bytes` the whole content of the file at `path`, creating or replacing it. The bytes go to a
// temporary file beside the target, which is flushed to disk and renamed over it, so a failure leaves
// any earlier file untouched. A symbolic link is written through: its target gets the bytes and the
// link stays, also when the target does not exist yet (it is created, in a folder that must exist).
// The parent folder is not created. The error is the system's text.
std::expected<void, std::string> write_binary_file(
    const std::filesystem::path& path, std::span<const std::uint8_t> bytes);

} // namespace tolvane::chat
