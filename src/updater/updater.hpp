#pragma once

#include "updater/http_fetch.hpp"
#include "updater/manifest.hpp"

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

// The self-updater: asks the update server whether a newer release exists, downloads it, checks its
// minisign signature against the key built into the program and only then puts it in place of the
// running executable. Nothing here knows about the window; the shell's updater facility calls these
// functions from a worker thread (they block) and forwards progress to the page.
namespace tolvane::updater {

inline constexpr std::uint64_t MAX_MANIFEST_BYTES = 1 << 20;
inline constexpr std::uint64_t MAX_DOWNLOAD_BYTES = std::uint64_t(512) << 20;

// Where this build looks for updates and which key must have signed them (both set when the
// program is built). An error when the build carries no update server or key.
struct UpdateSettings {
    std::string endpoint;
    std::string public_key; // Base64 of the minisign public key file
};
std::expected<UpdateSettings, std::string> built_in_update_settings();

// The release that the manifest at `endpoint` offers this platform, when strictly newer than
// `current_version`; none when there is nothing newer.
std::expected<std::optional<UpdateInfo>, std::string> check_for_update(
    std::string_view current_version, const std::string& endpoint);

// Downloads `update` into a private temporary file beside `target_executable`, verifies its
// signature with `public_key` (Base64 of a minisign public key file), and renames it over the
// target, which keeps running from its old file until it restarts. On any failure nothing is
// installed and no temporary file is left.
std::expected<void, std::string> download_and_install(const UpdateInfo& update,
    const std::filesystem::path& target_executable, std::string_view public_key, const DownloadProgress& progress,
    std::uint64_t max_bytes = MAX_DOWNLOAD_BYTES);

// The file of the running program ("/proc/self/exe" resolved).
std::expected<std::filesystem::path, std::string> running_executable();

} // namespace tolvane::updater
