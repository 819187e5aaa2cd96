/*
 * Streams a URL into a file while hashing and counting the bytes, then answers the size and
 * digest. The address is vetted before libcurl starts; during the transfer on_body receives each
 * piece and records in Transfer why it stopped, if it did. Once libcurl returns, download_to_file
 * turns that record, the HTTP status and the flush result into one error text. Any failure after
 * the file is opened deletes it, so a partial body is not left as a finished download.
 */
#include "runtime/ollama/file_download.hpp"

#include "platform/file_io.hpp"

#include <curl/curl.h>
#include <fmt/format.h>
#include <sodium.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <mutex>
#include <system_error>

namespace tolvane::ollama {
namespace {

// Both public functions call this before touching libcurl; concurrent first callers wait until the
// set-up is done.
void init_libraries_once()
{
    static std::once_flag once;
    std::call_once(once, [] {
        curl_global_init(CURL_GLOBAL_DEFAULT);
        // Only the portable SHA-256 is used, which works even if the CPU feature probe fails.
        [[maybe_unused]] const int sodium = sodium_init();
    });
}

// Unlisted codes get the default text, so 418 reads "HTTP 418 <unknown status code>".
std::string reason_phrase(long status)
{
    switch (status) {
    case 300:
        return "Multiple Choices";
    case 301:
        return "Moved Permanently";
    case 302:
        return "Found";
    case 303:
        return "See Other";
    case 304:
        return "Not Modified";
    case 307:
        return "Temporary Redirect";
    case 308:
        return "Permanent Redirect";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 405:
        return "Method Not Allowed";
    case 408:
        return "Request Timeout";
    case 410:
        return "Gone";
    case 429:
        return "Too Many Requests";
    case 500:
        return "Internal Server Error";
    case 502:
        return "Bad Gateway";
    case 503:
        return "Service Unavailable";
    case 504:
        return "Gateway Timeout";
    default:
        return "<unknown status code>";
    }
}

// The state of one transfer, shared with libcurl's write callback.
struct Transfer {
    CURL* curl = nullptr;
    std::FILE* out = nullptr;
    const DownloadRules* rules = nullptr;
    const DownloadProgress* progress = nullptr;
    crypto_hash_sha256_state digest{};
    std::uint64_t received = 0;
    long bad_status = 0;
    bool too_large = false;
    int write_error = 0;
};

// Returning anything but `size` makes libcurl abort with a general write error, so each refusal
// first notes its own cause in Transfer.
std::size_t on_body(char* data, std::size_t, std::size_t size, void* user)
{
    auto& transfer = *static_cast<Transfer*>(user);
    // Checked before the first bytes are stored, so an error page never reaches the file.
    if (transfer.received == 0) {
        long status = 0;
        curl_easy_getinfo(transfer.curl, CURLINFO_RESPONSE_CODE, &status);
        if (status < 200 || status > 299) {
            transfer.bad_status = status;
            return CURL_WRITEFUNC_ERROR;
        }
    }
    // Needed even with libcurl's own size limit, since a server may not announce a length. With a
    // limit of 10 and 8 bytes received, 2 more are accepted and 3 are refused.
    if (transfer.received + size > transfer.rules->max_bytes) {
        transfer.too_large = true;
        return CURL_WRITEFUNC_ERROR;
    }
    if (std::fwrite(data, 1, size, transfer.out) != size) {
        transfer.write_error = errno;
        return CURL_WRITEFUNC_ERROR;
    }
    // Hashed and counted only after a full write, so digest and size describe the same bytes
    // handed to the file.
    crypto_hash_sha256_update(&transfer.digest, reinterpret_cast<const unsigned char*>(data), size);
    transfer.received += size;
    if (*transfer.progress) {
        // Stays -1 when the server announces no length, which the callback sees as an empty
        // optional.
        curl_off_t announced = -1;
        curl_easy_getinfo(transfer.curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced);
        (*transfer.progress)(transfer.received,
            announced >= 0 ? std::optional<std::uint64_t>(static_cast<std::uint64_t>(announced)) : std::nullopt);
    }
    return size;
}

struct CurlDeleter {
    void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};
struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

// Two lower-case digits per byte, 64 in all: byte 10 becomes "0a". download_bundle compares this
// text exactly, so a pinned digest must be lower-case too.
std::string hex(const std::array<unsigned char, crypto_hash_sha256_BYTES>& bytes)
{
    std::string text;
    for (const unsigned char byte : bytes)
        text += fmt::format("{:02x}", byte);
    return text;
}

} // namespace

bool is_allowed_download_url(const std::string& url)
{
    init_libraries_once();
    std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> parsed(curl_url(), curl_url_cleanup);
    if (!parsed || curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK)
        return false;
    char* scheme = nullptr;
    char* host = nullptr;
    curl_url_get(parsed.get(), CURLUPART_SCHEME, &scheme, 0);
    curl_url_get(parsed.get(), CURLUPART_HOST, &host, 0);
    // Copied because libcurl allocated both strings and they are released just below; a part that
    // could not be read becomes empty and fails the tests.
    const std::string scheme_text = scheme != nullptr ? scheme : "";
    const std::string host_text = host != nullptr ? host : "";
    curl_free(scheme);
    curl_free(host);
    if (scheme_text == "https")
        return !host_text.empty();
    return scheme_text == "http" && (host_text == "127.0.0.1" || host_text == "localhost" || host_text == "[::1]");
}

std::expected<DownloadedFile, std::string> download_to_file(const std::string& url, const std::filesystem::path& file,
    const DownloadRules& rules, const DownloadProgress& progress)
{
    init_libraries_once();
    if (!is_allowed_download_url(url))
        return std::unexpected("Download refused: " + url + " is not an https address");
    std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
    if (!curl)
        return std::unexpected(std::string("Could not create the HTTP client"));
    // Opened before any request, so an unwritable destination costs no traffic. An existing file
    // is emptied at this point.
    std::unique_ptr<std::FILE, FileCloser> out(std::fopen(file.c_str(), "wb"));
    if (!out)
        return std::unexpected(platform::os_error_text(errno));

    Transfer transfer;
    transfer.curl = curl.get();
    transfer.out = out.get();
    transfer.rules = &rules;
    transfer.progress = &progress;
    crypto_hash_sha256_init(&transfer.digest);
    // Zeroed so that an empty first character means libcurl left no detail, and its general text
    // is used instead.
    std::array<char, CURL_ERROR_SIZE> error_text{};
    const bool loopback_http = url.starts_with("http://");
    CURL* handle = curl.get();
    curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
    curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, loopback_http ? "http" : "https");
    curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 1L);
    // Even a transfer begun over loopback http may be redirected only to https.
    curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    curl_easy_setopt(handle, CURLOPT_MAXREDIRS, 10L);
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L);
    // Keeps libcurl from using signals for timeouts, which would be unsafe with several threads.
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(handle, CURLOPT_TIMEOUT, static_cast<long>(rules.total_limit.count()));
    // Stops early when the announced length is already too large; on_body catches the rest.
    curl_easy_setopt(handle, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(rules.max_bytes));
    curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, error_text.data());
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &transfer);
    const CURLcode result = curl_easy_perform(handle);

    // An aborted transfer reports the status on_body saw, or 0 for none. A completed one is asked
    // again, because a 404 with an empty body never reaches on_body.
    long status = transfer.bad_status;
    if (result == CURLE_OK)
        curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
    // Buffered bytes may meet a full disk only now. The error number is saved before closing can
    // overwrite it.
    const bool flushed = std::fflush(out.get()) == 0;
    const int flush_error = errno;
    out.reset();

    // Specific causes come before libcurl's result, because every abort from on_body would
    // otherwise read as the same write error.
    std::string failure;
    if (status != 0 && (status < 200 || status > 299))
        failure = fmt::format("Download failed: HTTP {} {}", status, reason_phrase(status));
    else if (transfer.write_error != 0)
        failure = platform::os_error_text(transfer.write_error);
    else if (transfer.too_large || result == CURLE_FILESIZE_EXCEEDED)
        failure = fmt::format("Download failed: the file is larger than {} bytes", rules.max_bytes);
    else if (result != CURLE_OK)
        failure = error_text[0] != '\0' ? std::string(error_text.data()) : curl_easy_strerror(result);
    else if (!flushed)
        failure = platform::os_error_text(flush_error);
    if (!failure.empty()) {
        // A failed removal is ignored so that the caller hears the original cause.
        std::error_code ignored;
        std::filesystem::remove(file, ignored);
        return std::unexpected(failure);
    }

    std::array<unsigned char, crypto_hash_sha256_BYTES> digest{};
    crypto_hash_sha256_final(&transfer.digest, digest.data());
    return DownloadedFile{ transfer.received, hex(digest) };
}

} // namespace tolvane::ollama
