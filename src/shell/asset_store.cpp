/*
 * Serves the embedded page files: a request path is normalised, matched against the table of
 * absolute paths, tried again under fallback names, and the match is unpacked from Brotli into a
 * fresh string. The percent decoders and the content type table also work on their own; lookup
 * uses the lenient decoder, while the strict one checks every escape first and then relies on the
 * lenient one.
 */
#include "shell/asset_store.hpp"

#include <brotli/decode.h>

#include <algorithm>
#include <array>
#include <memory>
#include <optional>
#include <utility>

namespace tolvane::shell {
namespace {

int hex_value(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Folds only the upper-case letters of `text`, so `suffix` must be given in lower case: "A.PNG"
// matches ".png".
bool ends_with_ci(std::string_view text, std::string_view suffix)
{
    if (text.size() < suffix.size())
        return false;
    return std::equal(suffix.begin(), suffix.end(), text.end() - static_cast<std::ptrdiff_t>(suffix.size()),
        [](char a, char b) { return a == (b >= 'A' && b <= 'Z' ? static_cast<char>(b + 32) : b); });
}

} // namespace

std::string percent_decode(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Needs two characters after the '%', so a trailing "%4" is copied literally. "%2F" gives
        // 2 * 16 + 15 = 47, a slash.
        if (text[i] == '%' && i + 2 < text.size()) {
            const int high = hex_value(text[i + 1]);
            const int low = hex_value(text[i + 2]);
            if (high >= 0 && low >= 0) {
                out.push_back(static_cast<char>(high * 16 + low));
                // Skips the two digits; the loop's own step passes the '%'.
                i += 2;
                continue;
            }
        }
        out.push_back(text[i]);
    }
    return out;
}

std::optional<std::string> percent_decode_strict(std::string_view text)
{
    // Stepping by 3 passes a whole escape, so in "%2541" only "%25" is examined and the result is
    // "%41", decoded once.
    for (std::size_t i = text.find('%'); i != std::string_view::npos; i = text.find('%', i + 3)) {
        if (i + 2 >= text.size() || hex_value(text[i + 1]) < 0 || hex_value(text[i + 2]) < 0)
            return std::nullopt;
    }
    return percent_decode(text);
}

std::string_view content_type_for(std::string_view path)
{
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 14> TYPES{ {
        { ".html", "text/html" },
        { ".js", "text/javascript" },
        { ".mjs", "text/javascript" },
        { ".css", "text/css" },
        { ".png", "image/png" },
        { ".svg", "image/svg+xml" },
        { ".json", "application/json" },
        { ".ico", "image/x-icon" },
        { ".jpg", "image/jpeg" },
        { ".webp", "image/webp" },
        { ".woff2", "font/woff2" },
        { ".woff", "font/woff" },
        { ".ttf", "font/ttf" },
        { ".txt", "text/plain" },
    } };
    for (const auto& [extension, type] : TYPES) {
        // The dot is part of each suffix, which is why ".js" does not catch a ".mjs" file.
        if (ends_with_ci(path, extension))
            return type;
    }
    return "application/octet-stream";
}

std::expected<std::string, std::string> brotli_decompress(std::span<const unsigned char> compressed)
{
    std::unique_ptr<BrotliDecoderState, decltype(&BrotliDecoderDestroyInstance)> state(
        BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), BrotliDecoderDestroyInstance);
    if (!state)
        return std::unexpected("brotli: out of memory");
    std::string out;
    std::size_t available_in = compressed.size();
    const std::uint8_t* next_in = compressed.data();
    std::array<std::uint8_t, 64 * 1024> buffer{};
    for (;;) {
        // The output window restarts on each round, while `next_in` and `available_in` carry the
        // decoder's progress through the input.
        std::size_t available_out = buffer.size();
        std::uint8_t* next_out = buffer.data();
        const BrotliDecoderResult result
            = BrotliDecoderDecompressStream(state.get(), &available_in, &next_in, &available_out, &next_out, nullptr);
        // Appended before the result is examined, because the final round can also deliver output.
        out.append(reinterpret_cast<const char*>(buffer.data()), buffer.size() - available_out);
        if (result == BROTLI_DECODER_RESULT_SUCCESS)
            return out;
        if (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT)
            continue;
        // All the input was offered at once, so a request for more means that the stream ends
        // early.
        if (result == BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT)
            return std::unexpected("brotli: stream is truncated");
        return std::unexpected(
            std::string("brotli: ") + BrotliDecoderErrorString(BrotliDecoderGetErrorCode(state.get())));
    }
}

const EmbeddedAsset* AssetStore::find(std::string_view relative) const
{
    // Keys are absolute ("/index.html"); the relative path is compared behind their leading slash.
    for (const EmbeddedAsset& asset : m_assets) {
        // The size test comes first: it guarantees a non-empty key before front() is read.
        if (asset.path.size() == relative.size() + 1 && asset.path.front() == '/' && asset.path.substr(1) == relative)
            return &asset;
    }
    return nullptr;
}

std::expected<Asset, std::string> AssetStore::lookup(std::string_view request_path) const
{
    if (!request_path.empty() && request_path.back() == '/')
        request_path.remove_suffix(1);
    // Decoding follows the removal of one trailing slash: "/chat/" becomes "/chat", then "chat",
    // while "/" becomes empty and so the entry document.
    std::string path = percent_decode(request_path);
    if (path.empty())
        path = "index.html";
    else if (path.front() == '/')
        path.erase(0, 1);

    const EmbeddedAsset* found = find(path);
    if (found == nullptr) {
        const std::string candidates[] = { path + ".html", path + "/index.html", "index.html" };
        for (const std::string& candidate : candidates) {
            found = find(candidate);
            if (found != nullptr)
                break;
        }
    }
    if (found == nullptr)
        return std::unexpected("asset not found: " + path);

    auto bytes = brotli_decompress(found->compressed);
    if (!bytes)
        return std::unexpected(std::string(found->path) + ": " + bytes.error());
    // The type comes from the path that matched, not the one requested, so "chat" answered by
    // "/chat.html" is sent as text/html.
    return Asset{ std::string(found->path), std::move(*bytes), content_type_for(found->path) };
}

} // namespace tolvane::shell
