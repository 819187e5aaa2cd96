/*
 * Reports the machine's physical memory in whole GiB, or null when the total reads as 0.
 */
#include "commands/system_commands.hpp"

#include "platform/memory.hpp"

#include <algorithm>
#include <cmath>

namespace tolvane {

std::optional<std::uint32_t> ram_gib_rounded(std::uint64_t total_bytes)
{
    if (total_bytes == 0)
        return std::nullopt;
    // 1,610,612,736 bytes are 1.5 GiB and give 2.
    const double gib = std::round(static_cast<double>(total_bytes) * 9.313225746154785e-10);
    // The clamp comes before the cast, because converting a double beyond the 32-bit range is
    // undefined.
    return static_cast<std::uint32_t>(std::clamp(gib, 0.0, 4294967295.0));
}

CommandResult get_system_ram_gb_command(const CommandArgs&, CommandContext&)
{
    const auto gib = ram_gib_rounded(platform::total_physical_memory_bytes());
    return gib ? nlohmann::json(*gib) : nlohmann::json(nullptr);
}

} // namespace tolvane
