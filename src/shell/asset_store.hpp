#pragma once

#include <cstddef>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace tolvane::shell {

// One file of the page as the build embeds it: its absolute path ("/index.html") and its bytes
// compressed with Brotli.
struct EmbeddedAsset {
    std::string_view path;
    std::span<const unsigned char> compressed;
};

// One asset as the web view receives it.
struct Asset {
    std::string path;
    std::string bytes;
    std::string_view content_type;
};

// The page's files compiled into the program. Read-only after construction, so any thread may look
// assets up; every lookup decompresses its asset anew, nothing is cached.
class AssetStore {
public:
    explicit AssetStore(std::span<const EmbeddedAsset> assets)
        : m_assets(assets)
    {
    }

    // Finds the asset for the path part of a request address. The trailing slash is dropped and
    // percent-escapes are decoded first; a path that names no asset falls back to "<path>.html",
    // "<path>/index.html" and last the entry document, so every address of the page shows the page.
    // Fails with "asset not found: <path>" when not even the entry document exists.
    std::expected<Asset, std::string> lookup(std::string_view request_path) const;

    std::span<const EmbeddedAsset> entries() const { return m_assets; }

private:
    const EmbeddedAsset* find(std::string_view relative) const;

    std::span<const EmbeddedAsset> m_assets;
};

// The content type that the web view gets for a file, chosen by its extension.
std::string_view content_type_for(std::string_view path);

// Decodes %XX escapes; a '%' that starts no valid escape is kept as it is.
std::string percent_decode(std::string_view text);

// Decodes %XX escapes; none when an escape is cut short or not hexadecimal.
std::optional<std::string> percent_decode_strict(std::string_view text);

// Decompresses one Brotli stream; nullopt-like failure as an error text.
std::expected<std::string, std::string> brotli_decompress(std::span<const unsigned char> compressed);

} // namespace tolvane::shell
