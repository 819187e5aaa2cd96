#pragma once

#include "commands/command_call.hpp"

#include <cstdint>
#include <optional>

namespace tolvane {

// Whole gibibytes of `total_bytes`, rounded half away from zero; none when the total is 0.
std::optional<std::uint32_t> ram_gib_rounded(std::uint64_t total_bytes);

CommandResult get_system_ram_gb_command(const CommandArgs& args, CommandContext& context);

} // namespace tolvane
