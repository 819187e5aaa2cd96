#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tolvane::platform {

// Whether the machine has a graphics card and how much video memory it has, in whole GiB (unknown
// when absent).
struct GpuInfo {
    bool has_gpu = false;
    std::optional<std::uint32_t> vram_gb;
    bool operator==(const GpuInfo&) const = default;
};

// Where the query looks: the program search path for nvidia-smi and the root of the sysfs tree.
struct GpuQuerySources {
    std::string path_list;
    std::filesystem::path sysfs_root;
};

// The program search path of this process and /sys.
GpuQuerySources system_gpu_sources();

// The first card's memory in MiB from the output of
// `nvidia-smi --query-gpu=memory.total --format=csv,noheader,nounits`: the first line of the trimmed
// output, trimmed, read as an unsigned 32-bit decimal with an optional "+"; nothing when it is not one.
std::optional<std::uint32_t> parse_nvidia_smi_mib(std::string_view output);

// Whole GiB of a video memory size in bytes: rounded half away from zero, clamped to 32 bits, and at
// least 1.
std::uint32_t vram_bytes_to_gib(std::uint64_t bytes);

// Asks nvidia-smi first; when it is missing, fails or prints no usable number, looks for a display-class
// PCI device under <sysfs>/class/drm: the first card (by number) that reports mem_info_vram_total gives
// its size, a display device without that figure gives {true, unknown}, and none gives {false, unknown}.
// Runs a program and waits for it: call it on the blocking pool.
GpuInfo query_gpu_vram(const GpuQuerySources& sources = system_gpu_sources());

} // namespace tolvane::platform
