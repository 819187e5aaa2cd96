#include "shell/embedded_page.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

namespace tolvane::shell {
namespace {

std::string read_file(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

const std::filesystem::path PAGE_DIST = TOLVANE_PAGE_DIST;

TEST(EmbeddedPage, EveryBuiltFileIsEmbeddedAndComesBackByteForByte)
{
    const AssetStore store(embedded_page_assets());
    std::size_t files = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(PAGE_DIST)) {
        if (!entry.is_regular_file())
            continue;
        ++files;
        const std::string key = "/" + std::filesystem::relative(entry.path(), PAGE_DIST).generic_string();
        const auto asset = store.lookup(key);
        ASSERT_TRUE(asset) << key << ": " << asset.error();
        EXPECT_EQ(asset->path, key);
        EXPECT_EQ(asset->bytes, read_file(entry.path())) << key;
    }
    EXPECT_EQ(files, store.entries().size());
}

TEST(EmbeddedPage, EveryAddressWithoutAnAssetShowsTheEntryDocument)
{
    const AssetStore store(embedded_page_assets());
    const std::string entry = read_file(PAGE_DIST / "index.html");
    for (const char* address : { "/", "", "/assets/", "/settings", "/index%2Ehtml", "/workspace/chat/12" }) {
        const auto asset = store.lookup(address);
        ASSERT_TRUE(asset) << address;
        EXPECT_EQ(asset->bytes, entry) << address;
        EXPECT_EQ(asset->content_type, "text/html") << address;
    }
}

TEST(EmbeddedPage, ScriptsAreServedAsJavaScript)
{
    const AssetStore store(embedded_page_assets());
    bool any_script = false;
    for (const EmbeddedAsset& asset : store.entries()) {
        if (asset.path.ends_with(".js")) {
            any_script = true;
            EXPECT_EQ(store.lookup(asset.path)->content_type, "text/javascript");
        }
    }
    EXPECT_TRUE(any_script);
}

TEST(EmbeddedPage, WindowIconIsA32PixelPng)
{
    const auto icon = embedded_window_icon_png();
    ASSERT_GT(icon.size(), 24u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(icon.data()) + 1, 3), "PNG");
    const auto be32
        = [&](std::size_t at) { return (icon[at] << 24) | (icon[at + 1] << 16) | (icon[at + 2] << 8) | icon[at + 3]; };
    EXPECT_EQ(be32(16), 32);
    EXPECT_EQ(be32(20), 32);
}

} // namespace
} // namespace tolvane::shell
