#include "commands/command_table.hpp"

#include "commands/hardware_commands.hpp"
#include "commands/model_commands.hpp"
#include "commands/system_commands.hpp"

#include <array>

namespace tolvane {
namespace {

// Rows grouped by subsystem; each module's header declares the functions it contributes.
constexpr auto COMMANDS = std::to_array<CommandEntry>({
    // Host and persistence
    { "get_system_ram_gb", get_system_ram_gb_command },
    // Local model runtime: hardware facts and model management
    { "get_gpu_info", nullptr, get_gpu_info_command },
    { "list_models", nullptr, list_models_command },
    { "pull_model", nullptr, pull_model_command },
    { "remove_model", nullptr, remove_model_command },
    { "ollama_unload", nullptr, ollama_unload_command },
    { "check_embedding_model", nullptr, check_embedding_model_command },
    { "install_embedding_model", nullptr, install_embedding_model_command },
    { "ensure_embedding_model", nullptr, ensure_embedding_model_command },
});

} // namespace

std::span<const CommandEntry> command_table()
{
    return COMMANDS;
}

const CommandEntry* find_command(std::string_view name)
{
    for (const CommandEntry& entry : COMMANDS) {
        if (entry.name.size() == name.size() && entry.name == name)
            return &entry;
    }
    return nullptr;
}

} // namespace tolvane
