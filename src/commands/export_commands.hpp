#pragma once

#include "commands/command_call.hpp"

namespace tolvane {

// The export's two UI-route commands: the folder the save dialog opens in, and writing the built file.
CommandResult prepare_export_dir_command(const CommandArgs& args, CommandContext& context);
CommandResult write_binary_file_command(const CommandArgs& args, CommandContext& context);

} // namespace tolvane
