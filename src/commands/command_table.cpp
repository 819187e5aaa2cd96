/*
 * Keeps the fixed list of page commands and answers lookups by name. The rows are filled by
 * position, in the order of CommandEntry's fields, with nullptr or {} holding the place of what a
 * command lacks: store_doc_chunks skips ui and disk, then bulk_bytes, to reach bulk_text_after.
 * UiCommand and DiskCommand are the same pointer type, so a function put in the wrong one of those
 * two slots still compiles but runs on another thread. The bulk key lookups go through
 * find_command and share its exact matching.
 */
#include "commands/command_table.hpp"

#include "commands/chat_commands.hpp"
#include "commands/doc_index_commands.hpp"
#include "commands/export_commands.hpp"
#include "commands/hardware_commands.hpp"
#include "commands/indexing_cancel_commands.hpp"
#include "commands/ingest_commands.hpp"
#include "commands/model_commands.hpp"
#include "commands/runtime_commands.hpp"
#include "commands/store_commands.hpp"
#include "commands/system_commands.hpp"

#include <array>

namespace tolvane {
namespace {

// Rows grouped by subsystem; each module's header declares the functions it contributes.
constexpr auto COMMANDS = std::to_array<CommandEntry>({
    // Host and persistence: store files and the local-path opener
    { "load_chats", nullptr, load_chats_command },
    { "save_chats", nullptr, save_chats_command, nullptr, "data" },
    { "load_workspace_chats", nullptr, load_workspace_chats_command },
    { "save_workspace_chats", nullptr, save_workspace_chats_command, nullptr, "data" },
    { "load_documents", nullptr, load_documents_command },
    { "save_documents", nullptr, save_documents_command, nullptr, "data" },
    { "load_ai_edit_presets", nullptr, load_ai_edit_presets_command },
    { "save_ai_edit_presets", nullptr, save_ai_edit_presets_command, nullptr, "data" },
    { "open_local_path", open_local_path_command },
    // Host and persistence: system
    { "get_system_ram_gb", get_system_ram_gb_command },
    // Local model runtime
    { "check_ollama", check_ollama_command },
    { "is_ollama_installed", is_ollama_installed_command },
    { "start_ollama", start_ollama_command },
    { "open_ollama_download", open_ollama_download_command },
    { "open_ollama_installer_url", open_ollama_installer_url_command },
    { "install_ollama_powershell", nullptr, install_ollama_powershell_command },
    { "install_ollama_silent", nullptr, install_ollama_silent_command },
    { "download_ollama_installer", nullptr, download_ollama_installer_command },
    { "get_gpu_info", nullptr, get_gpu_info_command },
    { "list_models", nullptr, list_models_command },
    { "pull_model", nullptr, pull_model_command },
    { "remove_model", nullptr, remove_model_command },
    { "ollama_unload", nullptr, ollama_unload_command },
    { "check_embedding_model", nullptr, check_embedding_model_command },
    { "install_embedding_model", nullptr, install_embedding_model_command },
    { "ensure_embedding_model", nullptr, ensure_embedding_model_command },
    // Document index and retrieval
    { "store_doc_chunks", nullptr, store_doc_chunks_command, nullptr, "fullText", {}, "chunksJson" },
    { "lookup_doc_chunks", nullptr, nullptr, lookup_doc_chunks_command, {}, {}, {}, true },
    { "get_doc_chunk_rows", nullptr, nullptr, get_doc_chunk_rows_command, {}, {}, {}, true },
    { "clear_doc_cache", nullptr, nullptr, clear_doc_cache_command },
    { "embed_chunks", nullptr, embed_chunks_command },
    { "hybrid_select_chunks", nullptr, hybrid_select_chunks_command },
    // Document ingestion
    { "get_file_meta", get_file_meta_command },
    { "read_text_file", nullptr, read_text_file_command, nullptr, {}, {}, {}, true },
    { "extract_pdf_text", nullptr, extract_pdf_text_command },
    { "ocr_pdf_pages", nullptr, ocr_pdf_pages_command },
    { "cancel_indexing_path", cancel_indexing_path_command },
    { "clear_indexing_cancel", clear_indexing_cancel_command },
    // Chat
    { "ollama_chat_stream", nullptr, ollama_chat_stream_command },
    { "cancel_ollama_chat", cancel_ollama_chat_command },
    { "translate_query_to_english", nullptr, translate_query_to_english_command },
    // Workspace documents, AI edit and export
    { "ollama_chat", nullptr, ollama_chat_command },
    { "prepare_export_dir", prepare_export_dir_command },
    { "write_binary_file", nullptr, write_binary_file_command, nullptr, {}, "data" },
});

} // namespace

// The span views a constant with static storage, so it stays valid for the whole run and keeps the
// order of the rows.
std::span<const CommandEntry> command_table()
{
    return COMMANDS;
}

// Scans from the top and returns the first match, so a second row with the same name would never
// be reached. The pointer leads into the static table and needs no release.
const CommandEntry* find_command(std::string_view name)
{
    for (const CommandEntry& entry : COMMANDS) {
        // The whole name must match, not a prefix: a search for "ollama_chat" (11 characters)
        // first meets the row "ollama_chat_stream" (18), fails on the size, and goes on to its own
        // row further down.
        if (entry.name.size() == name.size() && entry.name == name)
            return &entry;
    }
    return nullptr;
}

// For "save_chats" this gives "data". For "store_doc_chunks" it gives "fullText" alone; the second
// text's key has to be read from the row's bulk_text_after.
std::string_view bulk_text_key(std::string_view name)
{
    const CommandEntry* entry = find_command(name);
    return entry != nullptr ? entry->bulk_text : std::string_view{};
}

// "write_binary_file" gives "data" here but an empty key from bulk_text_key, which is how a caller
// tells bytes from text.
std::string_view bulk_bytes_key(std::string_view name)
{
    const CommandEntry* entry = find_command(name);
    return entry != nullptr ? entry->bulk_bytes : std::string_view{};
}

} // namespace tolvane
