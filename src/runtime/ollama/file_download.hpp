#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

// Downloads of the model server's installation files, streamed straight into a file.
namespace tolvane::ollama {

struct DownloadRules {
    // Bodies longer than this fail; an announced length above it fails before the body is read.
    std::uint64_t max_bytes = 0;
    // The whole request, from connecting to the last byte.
    std::chrono::seconds total_limit{ 300 };
};

// Called after each piece of the body: bytes received so far, and the announced length if any.
using DownloadProgress = std::function<void(std::uint64_t received, std::optional<std::uint64_t> announced)>;

struct DownloadedFile {
    std::uint64_t size = 0;
    std::string sha256_hex; // lower-case digest of the bytes written
};

// True for the addresses downloads accept: https, or plain http to a loopback host only.
bool is_allowed_download_url(const std::string& url);

// Fetches `url` into `file` (created or replaced), certificates checked and redirects only to https.
// Errors: "Download failed: HTTP <code> <reason>" for a status outside 200-299 (the body is not read),
// the HTTP client's text for transport failures, and the system's text when the file cannot be
// written. A failed download leaves no file behind. Blocking; any thread.
std::expected<DownloadedFile, std::string> download_to_file(const std::string& url, const std::filesystem::path& file,
    const DownloadRules& rules, const DownloadProgress& progress = {});

} // namespace tolvane::ollama
