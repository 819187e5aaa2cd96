#include "commands/store_commands.hpp"

#include "commands/arg_reader.hpp"
#include "core/app_handle.hpp"
#include "core/async_runtime.hpp"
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

boost::asio::awaitable<CommandResult> refuse(std::string error)
{
    co_return std::unexpected(std::move(error));
}

boost::asio::awaitable<CommandResult> write_in_order(
    Store store, std::uint64_t ticket, std::string data, platform::KeepOld keep_old, CommandContext& context)
{
    co_return co_await context.runtime.run_blocking([&]() -> CommandResult {
        if (auto saved = platform::save_store_in_order(store, ticket, data, keep_old); !saved)
            return std::unexpected(saved.error());
        return nlohmann::json(nullptr);
    });
}

// Not a coroutine: the ticket is taken here, on the thread that dispatches the calls, in their order.
// The text (a whole store, megabytes long) is moved out of the call's arguments, never copied.
boost::asio::awaitable<CommandResult> save(Store store, CommandArgs args, CommandContext& context)
{
    auto data = take_text(args, "data");
    if (!data)
        return refuse(std::move(data.error()));
    auto keep_unreadable = read_args(args, arg::OptBool{ "keepUnreadable" });
    if (!keep_unreadable)
        return refuse(std::move(keep_unreadable.error()));
    const auto keep_old = std::get<0>(*keep_unreadable).value_or(false) ? platform::KeepOld::Yes : platform::KeepOld::No;
    return write_in_order(store, platform::take_save_ticket(store), std::move(*data), keep_old, context);
}

} // namespace

CommandResult load_chats_command(const CommandArgs&, CommandContext&)
{
    return load(Store::QuickChats);
}
boost::asio::awaitable<CommandResult> save_chats_command(CommandArgs args, CommandContext& context)
{
    return save(Store::QuickChats, std::move(args), context);
}
CommandResult load_workspace_chats_command(const CommandArgs&, CommandContext&)
{
    return load(Store::WorkspaceChats);
}
boost::asio::awaitable<CommandResult> save_workspace_chats_command(CommandArgs args, CommandContext& context)
{
    return save(Store::WorkspaceChats, std::move(args), context);
}
CommandResult load_documents_command(const CommandArgs&, CommandContext&)
{
    return load(Store::WorkspaceDocuments);
}
boost::asio::awaitable<CommandResult> save_documents_command(CommandArgs args, CommandContext& context)
{
    return save(Store::WorkspaceDocuments, std::move(args), context);
}
CommandResult load_ai_edit_presets_command(const CommandArgs&, CommandContext&)
{
    return load(Store::AiEditPresets);
}
boost::asio::awaitable<CommandResult> save_ai_edit_presets_command(CommandArgs args, CommandContext& context)
{
    return save(Store::AiEditPresets, std::move(args), context);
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
