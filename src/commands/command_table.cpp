#include "commands/command_table.hpp"

#include "commands/runtime_commands.hpp"
#include "commands/system_commands.hpp"

#include <array>

namespace tolvane {
namespace {

// Rows grouped by subsystem; each module's header declares the functions it contributes.
constexpr auto COMMANDS = std::to_array<CommandEntry>({
    // Host and persistence
    {"get_system_ram_gb", get_system_ram_gb_command},
    // Local model runtime
    {"check_ollama", check_ollama_command},
    {"is_ollama_installed", is_ollama_installed_command},
    {"start_ollama", start_ollama_command},
    {"open_ollama_download", open_ollama_download_command},
    {"open_ollama_installer_url", open_ollama_installer_url_command},
    {"install_ollama_powershell", nullptr, install_ollama_powershell_command},
    {"install_ollama_silent", nullptr, install_ollama_silent_command},
    {"download_ollama_installer", nullptr, download_ollama_installer_command},
});

}  // namespace

std::span<const CommandEntry> command_table() { return COMMANDS; }

const CommandEntry* find_command(std::string_view name)
{
    for (const CommandEntry& entry : COMMANDS) {
        if (entry.name.size() == name.size() && entry.name == name)
            return &entry;
    }
    return nullptr;
}

}  // namespace tolvane
