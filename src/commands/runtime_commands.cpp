#include "commands/runtime_commands.hpp"

#include "runtime/ollama/health_check.hpp"
#include "runtime/ollama/owned_process.hpp"

namespace tolvane {

CommandResult check_ollama_command(const CommandArgs&, CommandContext&)
{
    return nlohmann::json(ollama::ollama_health_check());
}

CommandResult is_ollama_installed_command(const CommandArgs&, CommandContext&)
{
    return nlohmann::json(ollama::is_ollama_installed());
}

CommandResult start_ollama_command(const CommandArgs&, CommandContext&)
{
    auto started = ollama::start_ollama();
    if (!started)
        return std::unexpected(std::move(started.error()));
    return nlohmann::json(std::move(*started));
}

} // namespace tolvane
