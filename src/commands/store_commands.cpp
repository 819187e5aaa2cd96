#include "commands/store_commands.hpp"

#include "commands/arg_reader.hpp"
#include "core/app_handle.hpp"
#include "platform/store_files.hpp"

namespace tolvane {
namespace {

using platform::Store;

CommandResult load(Store store)
{
    auto text = platform::load_store(store);
    if (!text)
        return std::unexpected(text.error());
    return nlohmann::json(std::move(*text));
}

CommandResult save(Store store, const CommandArgs& args)
{
    auto read = read_args(args, arg::Text{ "data" });
    if (!read)
        return std::unexpected(read.error());
    const auto& [data] = *read;
    if (auto saved = platform::save_store(store, data); !saved)
        return std::unexpected(saved.error());
    return nlohmann::json(nullptr);
}

} // namespace

CommandResult load_chats_command(const CommandArgs&, CommandContext&)
{
    return load(Store::QuickChats);
}
CommandResult save_chats_command(const CommandArgs& args, CommandContext&)
{
    return save(Store::QuickChats, args);
}
CommandResult load_workspace_chats_command(const CommandArgs&, CommandContext&)
{
    return load(Store::WorkspaceChats);
}
CommandResult save_workspace_chats_command(const CommandArgs& args, CommandContext&)
{
    return save(Store::WorkspaceChats, args);
}
CommandResult load_documents_command(const CommandArgs&, CommandContext&)
{
    return load(Store::WorkspaceDocuments);
}
CommandResult save_documents_command(const CommandArgs& args, CommandContext&)
{
    return save(Store::WorkspaceDocuments, args);
}
CommandResult load_ai_edit_presets_command(const CommandArgs&, CommandContext&)
{
    return load(Store::AiEditPresets);
}
CommandResult save_ai_edit_presets_command(const CommandArgs& args, CommandContext&)
{
    return save(Store::AiEditPresets, args);
}

CommandResult open_local_path_command(const CommandArgs& args, CommandContext& context)
{
    auto read = read_args(args, arg::Text{ "path" });
    if (!read)
        return std::unexpected(read.error());
    const auto& [path] = *read;
    if (auto opened = context.app.open_path(path); !opened)
        return std::unexpected(opened.error());
    return nlohmann::json(nullptr);
}

} // namespace tolvane
