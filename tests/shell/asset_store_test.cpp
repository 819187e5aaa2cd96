/*
 * Checks how a requested path is turned into an embedded file and its content type. The tests
 * compress small texts with Brotli, hand them to a store as path and bytes, and compare what a
 * lookup returns with the text they began with. The fixture fills its lists before a test body
 * runs and turns them into a store on request. Tests about an empty store, binary content or
 * damaged streams build their own entries instead.
 */
#include "shell/asset_store.hpp"

#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace tolvane::shell {
namespace {

std::vector<unsigned char> compress(const std::string& text)
{
    // The buffer is sized for the worst case before encoding, since the encoder fails when the
    // output does not fit. The extra 16 bytes leave it non-empty whatever bound the library
    // reports.
    std::vector<unsigned char> out(BrotliEncoderMaxCompressedSize(text.size()) + 16);
    // Passed in as the capacity and set by the encoder to the bytes written, which is why the
    // buffer is cut to it afterwards.
    std::size_t size = out.size();
    EXPECT_TRUE(BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, text.size(),
        reinterpret_cast<const std::uint8_t*>(text.data()), &size, out.data()));
    out.resize(size);
    return out;
}

// A small site with the shapes the lookup must tell apart: an entry document, a page reachable
// without its ".html", a folder with its own index, an asset in a folder and a name with a space.
class AssetStoreTest : public ::testing::Test {
protected:
    void add(std::string path, std::string content)
    {
        m_contents.push_back(std::move(content));
        m_paths.push_back(std::move(path));
        // Compresses the stored copy, because `content` was moved from two lines above. The three
        // lists grow together, so one index names the same file in each.
        m_compressed.push_back(compress(m_contents.back()));
    }
    AssetStore store()
    {
        // Starts afresh so that a second call does not list the files twice. Paths, bytes and
        // entries are members and so outlive a store that a test keeps in a local variable.
        m_entries.clear();
        for (std::size_t i = 0; i < m_paths.size(); ++i)
            m_entries.push_back(EmbeddedAsset{ m_paths[i], m_compressed[i] });
        return AssetStore(m_entries);
    }
    void SetUp() override
    {
        add("/index.html", "<entry>");
        add("/about.html", "<about>");
        add("/docs/index.html", "<docs>");
        add("/assets/app-1a2b.js", "console.log(1)");
        add("/a b.txt", "spaced");
    }

    std::vector<std::string> m_paths;
    std::vector<std::string> m_contents;
    std::vector<std::vector<unsigned char>> m_compressed;
    std::vector<EmbeddedAsset> m_entries;
};

// Exact names win, then the forms without ".html" or with a folder index, then the entry document.
// "/assets/" shows the last step: there is no "assets", "assets.html" or "assets/index.html", so
// "/index.html" answers. Broken escapes such as "%zz" end there as well and are not errors. The
// returned path names the file that answered, not the request.
TEST_F(AssetStoreTest, RequestPathsResolveToTheRightAssetIncludingFallbacks)
{
    const struct {
        const char* request;
        const char* content;
        const char* path;
    } cases[] = {
        { "/", "<entry>", "/index.html" },
        { "", "<entry>", "/index.html" },
        { "/index.html", "<entry>", "/index.html" },
        { "/index%2Ehtml", "<entry>", "/index.html" },
        { "/about", "<about>", "/about.html" },
        { "/docs", "<docs>", "/docs/index.html" },
        { "/docs/", "<docs>", "/docs/index.html" },
        { "/assets/app-1a2b.js", "console.log(1)", "/assets/app-1a2b.js" },
        { "/assets/", "<entry>", "/index.html" },
        { "/settings", "<entry>", "/index.html" },
        { "/a%20b.txt", "spaced", "/a b.txt" },
        { "/a%2", "<entry>", "/index.html" },
        { "/%zz", "<entry>", "/index.html" },
        { "index.html", "<entry>", "/index.html" },
    };
    const AssetStore assets = store();
    for (const auto& c : cases) {
        const auto asset = assets.lookup(c.request);
        ASSERT_TRUE(asset) << c.request << ": " << asset.error();
        EXPECT_EQ(asset->bytes, c.content) << c.request;
        EXPECT_EQ(asset->path, c.path) << c.request;
    }
}

TEST_F(AssetStoreTest, OnlyOneTrailingSlashIsDroppedAndOnlyOneLeadingSlash)
{
    // "//about" keeps one slash after the first is removed and so names no asset; the entry
    // document answers instead of the about page.
    const AssetStore assets = store();
    EXPECT_EQ(assets.lookup("//about")->bytes, "<entry>");
    EXPECT_EQ(assets.lookup("/docs//")->bytes, "<entry>");
}

TEST(AssetStoreEmpty, MissingEntryDocumentFailsWithTheDecodedPath)
{
    // With no entry document the last fallback fails too, which makes the error visible. Its text
    // shows the path after decoding "%20" and dropping the outer slashes.
    const AssetStore assets({});
    const auto asset = assets.lookup("/settings%20page/");
    ASSERT_FALSE(asset);
    EXPECT_EQ(asset.error(), "asset not found: settings page");
}

TEST(AssetStoreBytes, BinaryContentSurvivesCompressionByteForByte)
{
    std::string binary(300'000, '\0');
    // The fixed seed gives the same bytes on each run, so a failure can be repeated.
    std::mt19937 random(7);
    for (char& c : binary)
        c = static_cast<char>(random() & 0xff);
    const auto compressed = compress(binary);
    const EmbeddedAsset entries[] = { { "/index.html", compressed } };
    // The store is a temporary that is gone after this statement, so the answer must stay usable
    // without it.
    const auto asset = AssetStore(entries).lookup("/");
    ASSERT_TRUE(asset);
    EXPECT_EQ(asset->bytes, binary);
}

TEST(AssetStoreBytes, CorruptOrTruncatedStreamsAreErrorsNotPartialPages)
{
    const auto good = compress(std::string(5000, 'x') + "end");
    // Half of a valid stream: the decoder may already have produced some text, yet the lookup must
    // fail because the stream did not reach its end.
    const std::vector<unsigned char> truncated(good.begin(), good.begin() + static_cast<long>(good.size() / 2));
    const std::vector<unsigned char> garbage{ 0xff, 0x00, 0x13, 0x37, 0xde, 0xad };
    for (const auto& bytes : { truncated, garbage }) {
        const EmbeddedAsset entries[] = { { "/index.html", bytes } };
        EXPECT_FALSE(AssetStore(entries).lookup("/index.html"));
    }
}

// The upper-case "WOFF2" row shows that the ending is matched without regard to case, and ".bin"
// shows the answer for an ending that is not known.
TEST(ContentTypes, FollowTheFileKind)
{
    const struct {
        const char* path;
        const char* type;
    } cases[] = {
        { "/index.html", "text/html" },
        { "/assets/index-Cz3.js", "text/javascript" },
        { "/assets/index.css", "text/css" },
        { "/assets/icon.png", "image/png" },
        { "/favicon.svg", "image/svg+xml" },
        { "/assets/INTER.WOFF2", "font/woff2" },
        { "/blob.bin", "application/octet-stream" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(content_type_for(c.path), c.type) << c.path;
}

} // namespace
} // namespace tolvane::shell
