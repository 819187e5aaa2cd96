#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

// The update server's manifest ("latest.json"): the newest release and, per platform, where its
// executable is and the minisign signature that must accompany it.
//   {"version":"0.2.0","notes":"...","pub_date":"2026-01-02T03:04:05Z",
//    "platforms":{"linux-x86_64":{"url":"https://...","signature":"<Base64 of the .minisig file>"}}}
namespace tolvane::updater {

inline constexpr std::string_view UPDATE_PLATFORM = "linux-x86_64";

// One release offered for this platform.
struct UpdateInfo {
    std::string version;
    std::string date; // "pub_date" as the server wrote it; empty when absent
    std::string notes; // empty when absent
    std::string url;
    std::string signature; // Base64 of the whole minisign signature file
};

// The release the manifest offers this platform when it is strictly newer than `current_version`;
// none when it is not. A manifest that is not JSON, lacks a member or names an invalid version is
// an error, and so is a newer release without an entry for this platform.
std::expected<std::optional<UpdateInfo>, std::string> parse_manifest(
    std::string_view text, std::string_view current_version);

} // namespace tolvane::updater
