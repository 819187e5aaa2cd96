#include "platform/gpu_info.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <fstream>

namespace tolvane::platform {
namespace {

namespace fs = std::filesystem;

void write_file(const fs::path& path, const std::string& text)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// A folder holding a fake nvidia-smi that prints `output` and exits with `exit_code`, and a fake
// sysfs root that a test fills with cards.
class GpuQuery : public ::testing::Test {
protected:
    void install_nvidia_smi(const std::string& output, int exit_code)
    {
        const fs::path script = m_bin / "nvidia-smi";
        write_file(script,
            "#!/bin/sh\n[ \"$1\" = --query-gpu=memory.total ] && [ \"$2\" = --format=csv,noheader,nounits ] "
            "|| exit 99\nprintf '%s' '"
                + output + "'\nexit " + std::to_string(exit_code) + "\n");
        fs::permissions(script, fs::perms::owner_all);
    }

    // A DRM card laid out as the kernel does: class/drm/<name> links to the card under its PCI device,
    // and the card's "device" link leads back to that device with its class and memory figure.
    void add_card(const std::string& name, const std::string& pci_class, std::optional<std::string> vram)
    {
        const fs::path sys = m_root.path() / "sys";
        const fs::path pci = sys / "devices" / "pci0000:00" / ("0000:00:" + name);
        const fs::path card = pci / "drm" / name;
        write_file(pci / "class", pci_class + "\n");
        if (vram)
            write_file(pci / "mem_info_vram_total", *vram + "\n");
        fs::create_directories(card);
        fs::create_directory_symlink(pci, card / "device");
        fs::create_directories(sys / "class" / "drm");
        fs::create_directory_symlink(card, sys / "class" / "drm" / name);
    }

    GpuInfo query() { return query_gpu_vram({ m_bin.string(), m_root.path() / "sys" }); }

    test::TempDir m_root;
    fs::path m_bin = m_root.path() / "bin";
};

TEST(NvidiaSmiOutput, ReadsTheFirstCardsMebibytes)
{
    const std::vector<std::pair<std::string, std::optional<std::uint32_t>>> cases = {
        { "8192\n", 8192 },
        { "  24564 \r\n", 24564 },
        { "+1023", 1023 },
        { "8192\n4096\n", 8192 },
        { "\n\n 8192\r\n4096", 8192 },
        { "8192 MiB\n", std::nullopt },
        { "[N/A]\n", std::nullopt },
        { "-1\n", std::nullopt },
        { "4294967296\n", std::nullopt },
        { "", std::nullopt },
        { "NVIDIA-SMI has failed because it couldn't communicate with the NVIDIA driver.\n", std::nullopt },
    };
    for (const auto& [output, expected] : cases)
        EXPECT_EQ(parse_nvidia_smi_mib(output), expected) << output;
}

TEST(VideoMemory, RoundsBytesToWholeGibibytesAtLeastOne)
{
    EXPECT_EQ(vram_bytes_to_gib(2147483648ULL), 2U);
    EXPECT_EQ(vram_bytes_to_gib(536870912ULL), 1U);
    EXPECT_EQ(vram_bytes_to_gib(1ULL), 1U);
    EXPECT_EQ(vram_bytes_to_gib(static_cast<std::uint64_t>(12.5 * 1073741824.0)), 13U);
    EXPECT_EQ(vram_bytes_to_gib(25757220864ULL), 24U);
}

TEST_F(GpuQuery, NvidiaSmiAnswerDropsTheRemainder)
{
    add_card("card0", "0x030000", std::string("17163091968"));
    for (const auto& [output, expected] : { std::pair{ "8192", 8U }, std::pair{ "24564", 23U }, std::pair{ "1023", 0U },
             std::pair{ "6144\n12288", 6U } }) {
        install_nvidia_smi(output, 0);
        EXPECT_EQ(query(), (GpuInfo{ true, expected })) << output;
    }
}

TEST_F(GpuQuery, UnusableNvidiaSmiFallsBackToTheDisplayDevices)
{
    add_card("card0", "0x030000", std::string("8589934592"));
    for (const auto& [output, exit_code] : { std::pair{ "8192", 9 }, std::pair{ "8192 MiB", 0 }, std::pair{ "", 0 } }) {
        install_nvidia_smi(output, exit_code);
        EXPECT_EQ(query(), (GpuInfo{ true, 8 })) << output << " exit " << exit_code;
    }
    fs::remove(m_bin / "nvidia-smi");
    EXPECT_EQ(query(), (GpuInfo{ true, 8 }));
}

TEST_F(GpuQuery, DisplayDevicesDecideWithoutNvidiaSmi)
{
    EXPECT_EQ(query(), (GpuInfo{ false, std::nullopt }));

    // A connector entry and a device of another class are not cards.
    add_card("card0-DP-1", "0x030000", std::string("8589934592"));
    add_card("card0", "0x058000", std::string("8589934592"));
    EXPECT_EQ(query(), (GpuInfo{ false, std::nullopt }));

    // A display device without a figure is a card of unknown memory.
    add_card("card1", "0x030000", std::nullopt);
    EXPECT_EQ(query(), (GpuInfo{ true, std::nullopt }));

    // A later card that reports its memory gives the figure; 0 bytes is no figure.
    add_card("card2", "0x038000", std::string("0"));
    EXPECT_EQ(query(), (GpuInfo{ true, std::nullopt }));
    add_card("card10", "0x030200", std::string("536870912"));
    EXPECT_EQ(query(), (GpuInfo{ true, 1 }));
    add_card("card3", "0x030000", std::string("4294967296"));
    EXPECT_EQ(query(), (GpuInfo{ true, 4 }));
}

} // namespace
} // namespace tolvane::platform
