/*
 * Downloads over HTTP with libcurl, either into a string or into an open file descriptor. Both
 * public fetches wrap their target in a Sink and hand it to transfer, which checks the address,
 * sets up curl and blocks until the download ends. curl calls on_body for each piece of the body;
 * it enforces the size limit and passes the piece on. Errors raised there are kept in the
 * Transfer, because curl itself reports only that writing failed.
 */
#include "updater/http_fetch.hpp"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <fmt/format.h>

#include <cerrno>
#include <memory>
#include <system_error>
#include <unistd.h>

namespace tolvane::updater {
namespace {

struct CurlUrlDeleter {
    void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
struct CurlDeleter {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct CurlStringDeleter {
    void operator()(char* text) const { curl_free(text); }
};
using CurlString = std::unique_ptr<char, CurlStringDeleter>;

bool is_loopback_host(std::string_view host)
{
    // The IPv6 address is compared with its brackets because curl's URL API returns such hosts
    // that way.
    if (host == "localhost" || host == "[::1]")
        return true;
    in_addr address{};
    const std::string text(host);
    return ::inet_pton(AF_INET, text.c_str(), &address) == 1 && (ntohl(address.s_addr) >> 24) == 127;
}

// Receives the body piece by piece; an error stops the transfer and becomes its result.
using Sink
    = std::function<std::expected<void, std::string>(std::string_view piece, std::optional<std::uint64_t> total)>;

// State shared by transfer and on_body during one download. It owns neither the handle nor the
// sink, so both must outlive curl_easy_perform.
struct Transfer {
    CURL* handle = nullptr;
    const Sink* sink = nullptr;
    std::uint64_t max_bytes = 0;
    std::uint64_t received = 0;
    bool too_large = false;
    std::optional<std::string> sink_error;
};

std::size_t on_body(char* data, std::size_t item_size, std::size_t items, void* user)
{
    auto& transfer = *static_cast<Transfer*>(user);
    const std::size_t size = item_size * items;
    // Counted before the piece is passed on, so the sink is not given bytes beyond the limit. With
    // a limit of 10 and 8 received, a piece of 3 makes 11 and is dropped whole; exactly 10 is
    // accepted.
    transfer.received += size;
    if (transfer.received > transfer.max_bytes) {
        transfer.too_large = true;
        // Returning a number other than the piece's size makes curl abort the transfer.
        return 0;
    }
    curl_off_t length = -1;
    std::optional<std::uint64_t> total;
    // curl reports -1 when the server gave no length; total then stays empty.
    if (curl_easy_getinfo(transfer.handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK && length >= 0)
        total = static_cast<std::uint64_t>(length);
    if (auto taken = (*transfer.sink)(std::string_view(data, size), total); !taken) {
        transfer.sink_error = std::move(taken.error());
        return 0;
    }
    return size;
}

std::expected<void, std::string> transfer(const std::string& url, std::uint64_t max_bytes, const Sink& sink)
{
    if (auto allowed = check_update_address(url); !allowed)
        return allowed;
    std::unique_ptr<CURL, CurlDeleter> handle(curl_easy_init());
    if (!handle)
        return std::unexpected(std::string("the update download could not start"));
    CURL* curl = handle.get();
    Transfer state{ curl, &sink, max_bytes };
    char error_buffer[CURL_ERROR_SIZE] = {};
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    // Plain http is accepted for the first address only, and there just for loopback hosts; a
    // redirect must lead to https.
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 5L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    // Makes statuses of 400 and above fail the transfer, so that an error page doesn't reach the
    // sink as if it were the update.
    curl_easy_setopt(curl, CURLOPT_FAILONERROR, 1L);
    // Keeps curl from using signals for its timeouts, which matters in a program with several
    // threads.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, 30L);
    // A transfer that stalls below 1 byte a second for a minute is given up.
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, 60L);
    // Lets curl refuse at once when the announced length is too large; on_body covers servers that
    // announce none.
    curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(max_bytes));
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error_buffer);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &state);

    const CURLcode result = curl_easy_perform(curl);
    // The reasons noted by on_body are tested before the curl result, which would otherwise hide
    // them behind a general write error.
    if (state.too_large || result == CURLE_FILESIZE_EXCEEDED)
        return std::unexpected(fmt::format("the update server sent more than {} bytes", max_bytes));
    if (state.sink_error)
        return std::unexpected(std::move(*state.sink_error));
    if (result == CURLE_HTTP_RETURNED_ERROR) {
        long status = 0;
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
        return std::unexpected(fmt::format("the update server answered with status {}", status));
    }
    // curl's detailed message is preferred; the general text for the code is used when the buffer
    // is empty.
    if (result != CURLE_OK)
        return std::unexpected(fmt::format("the update server could not be reached: {}",
            error_buffer[0] != '\0' ? error_buffer : curl_easy_strerror(result)));
    return {};
}

} // namespace

std::expected<void, std::string> check_update_address(std::string_view url)
{
    std::unique_ptr<CURLU, CurlUrlDeleter> parsed(curl_url());
    // curl needs a text that ends in a null character, which a string_view doesn't promise.
    const std::string text(url);
    if (!parsed || curl_url_set(parsed.get(), CURLUPART_URL, text.c_str(), 0) != CURLUE_OK)
        return std::unexpected(fmt::format("not a valid update address: {}", url));
    char* scheme_text = nullptr;
    char* host_text = nullptr;
    curl_url_get(parsed.get(), CURLUPART_SCHEME, &scheme_text, 0);
    // Each text belongs to the caller and is freed by CurlString. If curl_url_get fails, the
    // pointer stays null and the test below catches it.
    CurlString scheme(scheme_text);
    curl_url_get(parsed.get(), CURLUPART_HOST, &host_text, 0);
    CurlString host(host_text);
    if (!scheme || !host)
        return std::unexpected(fmt::format("not a valid update address: {}", url));
    const std::string_view scheme_view(scheme.get());
    if (scheme_view == "https" || (scheme_view == "http" && is_loopback_host(host.get())))
        return {};
    return std::unexpected(fmt::format("update addresses must use https: {}", url));
}

std::expected<std::string, std::string> fetch_text(const std::string& url, std::uint64_t max_bytes)
{
    std::string body;
    const Sink sink = [&](std::string_view piece, std::optional<std::uint64_t>) {
        body.append(piece);
        return std::expected<void, std::string>();
    };
    // Text received before a failure is discarded with body.
    if (auto done = transfer(url, max_bytes, sink); !done)
        return std::unexpected(done.error());
    return body;
}

// Writes from the descriptor's current position and leaves it open. After a failure the bytes
// already written stay in the file, so the caller must deal with them.
std::expected<void, std::string> fetch_to_file(
    const std::string& url, int fd, std::uint64_t max_bytes, const DownloadProgress& progress)
{
    std::uint64_t written_total = 0;
    const Sink sink
        = [&](std::string_view piece, std::optional<std::uint64_t> total) -> std::expected<void, std::string> {
        // write may take only part of a piece: if 60 of 100 bytes are taken, the loop goes on with
        // the other 40. A call interrupted by a signal is repeated.
        while (!piece.empty()) {
            const ssize_t written = ::write(fd, piece.data(), piece.size());
            if (written < 0 && errno == EINTR)
                continue;
            if (written < 0)
                return std::unexpected(
                    fmt::format("the update could not be saved: {}", std::generic_category().message(errno)));
            piece.remove_prefix(static_cast<std::size_t>(written));
            written_total += static_cast<std::uint64_t>(written);
        }
        // Reported once per piece, after all of it is written; an empty progress function is
        // allowed.
        if (progress)
            progress(written_total, total);
        return {};
    };
    return transfer(url, max_bytes, sink);
}

} // namespace tolvane::updater
