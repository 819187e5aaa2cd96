#pragma once

#include "commands/command_call.hpp"

#include <boost/asio/awaitable.hpp>

// Commands of the local model runtime: the server probe, start and installation.
namespace tolvane {

CommandResult check_ollama_command(const CommandArgs& args, CommandContext& context);
CommandResult is_ollama_installed_command(const CommandArgs& args, CommandContext& context);
CommandResult start_ollama_command(const CommandArgs& args, CommandContext& context);

} // namespace tolvane
