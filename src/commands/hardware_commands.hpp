#pragma once

#include "commands/command_call.hpp"

#include <boost/asio/awaitable.hpp>

namespace tolvane {

// {"has_gpu", "vram_gb"}: the graphics card found on the blocking pool; never an error.
boost::asio::awaitable<CommandResult> get_gpu_info_command(CommandArgs args, CommandContext& context);

} // namespace tolvane
