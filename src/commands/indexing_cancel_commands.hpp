#pragma once

#include "commands/command_call.hpp"

namespace tolvane {

// Per-path cancellation of indexing work: the page adds a path, long commands stop at their next test.
CommandResult cancel_indexing_path_command(const CommandArgs& args, CommandContext& context);
CommandResult clear_indexing_cancel_command(const CommandArgs& args, CommandContext& context);

} // namespace tolvane
