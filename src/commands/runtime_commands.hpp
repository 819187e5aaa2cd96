#pragma once

#include "commands/command_call.hpp"

#include <boost/asio/awaitable.hpp>

// Commands of the local model runtime: the server probe and start, and the installation of the
// server. The logic lives in src/runtime/ollama.
namespace tolvane {

CommandResult check_ollama_command(const CommandArgs& args, CommandContext& context);
CommandResult is_ollama_installed_command(const CommandArgs& args, CommandContext& context);
CommandResult start_ollama_command(const CommandArgs& args, CommandContext& context);
CommandResult open_ollama_download_command(const CommandArgs& args, CommandContext& context);
CommandResult open_ollama_installer_url_command(const CommandArgs& args, CommandContext& context);

boost::asio::awaitable<CommandResult> install_ollama_powershell_command(CommandArgs args, CommandContext& context);
boost::asio::awaitable<CommandResult> install_ollama_silent_command(CommandArgs args, CommandContext& context);
boost::asio::awaitable<CommandResult> download_ollama_installer_command(CommandArgs args, CommandContext& context);

} // namespace tolvane
