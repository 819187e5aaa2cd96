#pragma once

#include "commands/command_call.hpp"

#include <boost/asio/awaitable.hpp>

namespace tolvane {

// The export's two commands: the folder the save dialog opens in (UI route), and writing the built
// file, which runs on the blocking pool: an exported file can be megabytes long, and its write ends
// with a flush to disk that must not hold up the window.
CommandResult prepare_export_dir_command(const CommandArgs& args, CommandContext& context);
boost::asio::awaitable<CommandResult> write_binary_file_command(CommandArgs args, CommandContext& context);

} // namespace tolvane
