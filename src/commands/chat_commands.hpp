#pragma once

#include "commands/command_call.hpp"

#include <boost/asio/awaitable.hpp>

namespace tolvane {

// The chat's commands. The task-route ones are plain functions: they read their arguments and open
// the request's cancel registration on the UI thread, as the call arrives, and return the coroutine
// that runs as the task (see TaskCommand).
boost::asio::awaitable<CommandResult> ollama_chat_stream_command(CommandArgs args, CommandContext& context);
boost::asio::awaitable<CommandResult> ollama_chat_command(CommandArgs args, CommandContext& context);
boost::asio::awaitable<CommandResult> translate_query_to_english_command(CommandArgs args, CommandContext& context);
CommandResult cancel_ollama_chat_command(const CommandArgs& args, CommandContext& context);

} // namespace tolvane
