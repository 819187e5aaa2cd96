#pragma once

#include "commands/command_call.hpp"

#include <boost/asio/awaitable.hpp>

// The page's store commands (load and save of its four JSON files) and the opener for local paths.
// Saves and loads run on the blocking pool, so that a large store never holds up the window's thread
// and the events it delivers; saves keep the order in which the page asked for them, and a load gives
// the text of the last save asked for before it.
namespace tolvane {

boost::asio::awaitable<CommandResult> load_chats_command(CommandArgs args, CommandContext& context);
boost::asio::awaitable<CommandResult> save_chats_command(CommandArgs args, CommandContext& context);
boost::asio::awaitable<CommandResult> load_workspace_chats_command(CommandArgs args, CommandContext& context);
boost::asio::awaitable<CommandResult> save_workspace_chats_command(CommandArgs args, CommandContext& context);
boost::asio::awaitable<CommandResult> load_documents_command(CommandArgs args, CommandContext& context);
boost::asio::awaitable<CommandResult> save_documents_command(CommandArgs args, CommandContext& context);
boost::asio::awaitable<CommandResult> load_ai_edit_presets_command(CommandArgs args, CommandContext& context);
boost::asio::awaitable<CommandResult> save_ai_edit_presets_command(CommandArgs args, CommandContext& context);
CommandResult open_local_path_command(const CommandArgs& args, CommandContext& context);

} // namespace tolvane
