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

// Where this program looks for updates: the manifest on the update server built into it, or, as a
// test override, the address in the environment variable TOLVANE_UPDATE_ENDPOINT (end-to-end tests
// point the program at a local server with it). The override is checked like every update address
// (https, or plain http to a loopback host) and only chooses where to look: an install still needs
// the key built into the program. An error when there is neither.
std::expected<std::string, std::string> update_endpoint();
// The same rule with its inputs given: `override_endpoint` is the variable's value, null when unset.
std::expected<std::string, std::string> update_endpoint(const char* override_endpoint, std::string_view built_in_host);

// The key that updates must be signed with (Base64 of a minisign public key file). It is built into
// the program and never read from anywhere else, so nothing outside the build can make the program
// install an update. An error when this build carries no key.
std::expected<std::string, std::string> update_public_key();
std::expected<std::string, std::string> update_public_key(std::string_view built_in_key);

inline constexpr std::string_view NO_UPDATE_SERVER = "this build has no update server";
inline constexpr std::string_view NO_UPDATE_KEY
    = "this build has no key to verify updates with, so it cannot install them";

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
