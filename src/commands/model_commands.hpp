/*
 * Declares the coroutines behind the model commands. Each takes its arguments by value, because a
 * coroutine may still run after the caller's own copy is gone, and the context by reference, so
 * the context must live until the task has finished.
 */
#pragma once

#include "commands/command_call.hpp"

#include <boost/asio/awaitable.hpp>

// Commands that manage the models of the local model server (task route).
namespace tolvane {

boost::asio::awaitable<CommandResult> list_models_command(CommandArgs args, CommandContext& context);
boost::asio::awaitable<CommandResult> pull_model_command(CommandArgs args, CommandContext& context);
boost::asio::awaitable<CommandResult> remove_model_command(CommandArgs args, CommandContext& context);
boost::asio::awaitable<CommandResult> ollama_unload_command(CommandArgs args, CommandContext& context);
boost::asio::awaitable<CommandResult> check_embedding_model_command(CommandArgs args, CommandContext& context);
boost::asio::awaitable<CommandResult> install_embedding_model_command(CommandArgs args, CommandContext& context);
boost::asio::awaitable<CommandResult> ensure_embedding_model_command(CommandArgs args, CommandContext& context);

} // namespace tolvane
