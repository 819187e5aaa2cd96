#pragma once

#include "commands/command_call.hpp"

// The page's store commands (load and save of its four JSON files) and the opener for local paths.
namespace tolvane {

CommandResult load_chats_command(const CommandArgs& args, CommandContext& context);
CommandResult save_chats_command(const CommandArgs& args, CommandContext& context);
CommandResult load_workspace_chats_command(const CommandArgs& args, CommandContext& context);
CommandResult save_workspace_chats_command(const CommandArgs& args, CommandContext& context);
CommandResult load_documents_command(const CommandArgs& args, CommandContext& context);
CommandResult save_documents_command(const CommandArgs& args, CommandContext& context);
CommandResult load_ai_edit_presets_command(const CommandArgs& args, CommandContext& context);
CommandResult save_ai_edit_presets_command(const CommandArgs& args, CommandContext& context);
CommandResult open_local_path_command(const CommandArgs& args, CommandContext& context);

} // namespace tolvane
