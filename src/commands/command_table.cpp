#include "commands/command_table.hpp"

#include "commands/chat_commands.hpp"
#include "commands/export_commands.hpp"
#include "commands/system_commands.hpp"

#include <array>

namespace tolvane {
namespace {

// Rows grouped by subsystem; each module's header declares the functions it contributes.
constexpr auto COMMANDS = std::to_array<CommandEntry>({
    // Host and persistence
    { "get_system_ram_gb", get_system_ram_gb_command },
    // Chat
    { "ollama_chat_stream", nullptr, ollama_chat_stream_command },
    { "cancel_ollama_chat", cancel_ollama_chat_command },
    { "translate_query_to_english", nullptr, translate_query_to_english_command },
    // Workspace documents, AI edit and export
    { "ollama_chat", nullptr, ollama_chat_command },
    { "prepare_export_dir", prepare_export_dir_command },
    { "write_binary_file", write_binary_file_command },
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
