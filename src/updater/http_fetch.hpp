#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

// Bounded HTTP GETs for the updater, through libcurl with certificate checks on. Only https
// addresses are fetched, except plain http to a loopback host (local test servers); redirects may
// lead to https addresses only. Blocking; call from a worker thread.
namespace tolvane::updater {

// Called after each received piece: bytes so far, and the announced size when the server sent one.
using DownloadProgress = std::function<void(std::uint64_t downloaded, std::optional<std::uint64_t> total)>;

// Succeeds when `url` may be fetched under the rule above.
std::expected<void, std::string> check_update_address(std::string_view url);

// The whole body of a successful (2xx) answer, at most `max_bytes` long.
std::expected<std::string, std::string> fetch_text(const std::string& url, std::uint64_t max_bytes);

// Writes the body of a successful answer to the open file `fd`, at most `max_bytes` long.
std::expected<void, std::string> fetch_to_file(
    const std::string& url, int fd, std::uint64_t max_bytes, const DownloadProgress& progress);

} // namespace tolvane::updater
