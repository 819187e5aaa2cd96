/*
 * Finds out whether the machine has a graphics card and how much memory it has. A usable answer
 * from nvidia-smi ends the query; otherwise the cards under sysfs are tried in order of their
 * number. Both ways turn outside text into numbers through the same strict parser, so an odd
 * figure leads to the next attempt or to "unknown", not to a wrong size. No state is kept between
 * calls.
 */
#include "platform/gpu_info.hpp"

#include "core/unicode_text.hpp"
#include "platform/file_io.hpp"
#include "platform/run_program.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <map>
#include <system_error>
#include <vector>

namespace tolvane::platform {
namespace {

constexpr std::string_view ASCII_WHITE_SPACE = " \t\r\n\f\v";

std::string_view trim(std::string_view text)
{
    const auto begin = text.find_first_not_of(ASCII_WHITE_SPACE);
    // Blank text has to leave here: substr with a start of npos would throw.
    if (begin == std::string_view::npos)
        return {};
    const auto end = text.find_last_not_of(ASCII_WHITE_SPACE);
    return text.substr(begin, end - begin + 1);
}

// The whole text must be digits after at most one "+", which is dropped by hand because from_chars
// takes none. "+8192" gives 8192; "", "-1", "81 92" and a number too large for the type give
// nothing.
template <typename Number> std::optional<Number> parse_unsigned(std::string_view text)
{
    if (text.starts_with('+'))
        text.remove_prefix(1);
    if (text.empty() || !std::ranges::all_of(text, [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    Number value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc{} || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

// Nothing means "ask the next source", not "no card".
std::optional<GpuInfo> query_nvidia_smi(const std::string& path_list)
{
    const auto program = find_program_in("nvidia-smi", path_list);
    if (!program)
        return std::nullopt;
    const auto output = run_program(*program, { "--query-gpu=memory.total", "--format=csv,noheader,nounits" });
    if (!output || output->exit_code != 0)
        return std::nullopt;
    const auto mib = parse_nvidia_smi_mib(output->standard_output);
    if (!mib)
        return std::nullopt;
    // Whole division rounds down, unlike vram_bytes_to_gib: 24576 gives 24 and 24575 gives 23.
    return GpuInfo{ true, *mib / 1024 };
}

// The cards of <sysfs>/class/drm ("card0", "card1", ...; not their connectors) by number.
std::map<unsigned, std::filesystem::path> drm_cards(const std::filesystem::path& sysfs_root)
{
    std::map<unsigned, std::filesystem::path> cards;
    std::error_code error;
    // When the folder cannot be opened, the iterator starts at its end and the map stays empty.
    for (const auto& entry : std::filesystem::directory_iterator(sysfs_root / "class" / "drm", error)) {
        const std::string name = entry.path().filename().string();
        if (!name.starts_with("card"))
            continue;
        // A connector such as "card0-DP-1" leaves "0-DP-1", which is no number, and is skipped.
        // Numeric keys put card2 before card10.
        if (const auto number = parse_unsigned<unsigned>(std::string_view(name).substr(4)))
            cards.emplace(*number, entry.path());
    }
    return cards;
}

bool is_display_device(const std::filesystem::path& device)
{
    // PCI base class 0x03 is "display controller" (VGA, XGA, 3D and other display controllers).
    const auto pci_class = read_small_file(device / "class");
    return pci_class && trim(*pci_class).starts_with("0x03");
}

GpuInfo query_sysfs(const std::filesystem::path& sysfs_root)
{
    bool found_display = false;
    for (const auto& [number, card] : drm_cards(sysfs_root)) {
        const std::filesystem::path device = card / "device";
        if (!is_display_device(device))
            continue;
        found_display = true;
        const auto vram = read_small_file(device / "mem_info_vram_total");
        // The search goes on, as a later card may report its size; found_display remembers that
        // this one exists.
        if (!vram)
            continue;
        const auto bytes = parse_unsigned<std::uint64_t>(trim(*vram));
        // A size of 0 counts as not reported; without this test the rounding would make it 1 GiB.
        if (bytes && *bytes > 0)
            return { true, vram_bytes_to_gib(*bytes) };
    }
    return { found_display, std::nullopt };
}

} // namespace

GpuQuerySources system_gpu_sources()
{
    return { program_search_path(), "/sys" };
}

std::optional<std::uint32_t> parse_nvidia_smi_mib(std::string_view output)
{
    const std::string decoded = unicode::decode_utf8_lossy(output);
    const std::string_view trimmed = unicode::trim_white_space(decoded);
    // Without a line break find gives npos and substr takes the whole text. With two cards,
    // "24576\n8192" is read as 24576.
    std::string_view first_line = trimmed.substr(0, trimmed.find('\n'));
    if (first_line.ends_with('\r'))
        first_line.remove_suffix(1);
    return parse_unsigned<std::uint32_t>(unicode::trim_white_space(first_line));
}

std::uint32_t vram_bytes_to_gib(std::uint64_t bytes)
{
    const double gib = std::round(static_cast<double>(bytes) / 1073741824.0);
    // The clamp comes before the cast, since converting a double outside the 32-bit range is
    // undefined. 17163091968 bytes are 15.98 GiB and give 16; 268435456 bytes round to 0 and are
    // raised to 1.
    return std::max<std::uint32_t>(1, static_cast<std::uint32_t>(std::clamp(gib, 0.0, 4294967295.0)));
}

GpuInfo query_gpu_vram(const GpuQuerySources& sources)
{
    if (const auto nvidia = query_nvidia_smi(sources.path_list))
        return *nvidia;
    return query_sysfs(sources.sysfs_root);
}

} // namespace tolvane::platform
