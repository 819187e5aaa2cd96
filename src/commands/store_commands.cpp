#include "commands/store_commands.hpp"

#include "commands/arg_reader.hpp"
#include "core/app_handle.hpp"
#include "core/async_runtime.hpp"
#include "core/diagnostics.hpp"
#include "platform/store_files.hpp"

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <chrono>

namespace tolvane {
namespace {

using platform::Store;

// How often a load looks again whether the saves asked for before it have ended.
constexpr std::chrono::milliseconds SAVE_POLL{ 2 };

boost::asio::awaitable<CommandResult> load_after(Store store, std::uint64_t last_save, CommandContext& context)
{
    boost::asio::steady_timer timer(co_await boost::asio::this_coro::executor);
    while (!platform::saves_ended_up_to(store, last_save)) {
        timer.expires_after(SAVE_POLL);
        co_await timer.async_wait(boost::asio::use_awaitable);
    }
    const auto read = [store]() -> CommandResult {
        auto text = platform::load_store(store);
        if (!text)
            return std::unexpected(text.error());
        return nlohmann::json(std::move(*text));
    };
    co_return co_await context.runtime.run_blocking(read);
}

// Not a coroutine: the saves the load must see are noted here, on the thread that dispatches the
// calls, in their order. The file is read once those saves have ended, on the blocking pool.
boost::asio::awaitable<CommandResult> load(Store store, CommandContext& context)
{
    return load_after(store, platform::newest_save_ticket(store), context);
}

boost::asio::awaitable<CommandResult> refuse(std::string error)
{
    co_return std::unexpected(std::move(error));
}

// A failed save is also written to the diagnostic lines: after the window has closed, no page is
// left to hear the error.
boost::asio::awaitable<CommandResult> write_in_order(Store store, std::uint64_t ticket, std::string data,
    platform::KeepOld keep_old, std::string command, CommandContext& context)
{
    co_return co_await context.runtime.run_blocking([&]() -> CommandResult {
        if (auto saved = platform::save_store_in_order(store, ticket, data, keep_old); !saved) {
            diag_line("[Tolvane store] " + command + " failed: " + saved.error());
            return std::unexpected(saved.error());
        }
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
    const auto keep_old
        = std::get<0>(*keep_unreadable).value_or(false) ? platform::KeepOld::Yes : platform::KeepOld::No;
    return write_in_order(
        store, platform::take_save_ticket(store), std::move(*data), keep_old, args.command(), context);
}

} // namespace

boost::asio::awaitable<CommandResult> load_chats_command(CommandArgs, CommandContext& context)
{
    return load(Store::QuickChats, context);
}
boost::asio::awaitable<CommandResult> save_chats_command(CommandArgs args, CommandContext& context)
{
    return save(Store::QuickChats, std::move(args), context);
}
boost::asio::awaitable<CommandResult> load_workspace_chats_command(CommandArgs, CommandContext& context)
{
    return load(Store::WorkspaceChats, context);
}
boost::asio::awaitable<CommandResult> save_workspace_chats_command(CommandArgs args, CommandContext& context)
{
    return save(Store::WorkspaceChats, std::move(args), context);
}
boost::asio::awaitable<CommandResult> load_documents_command(CommandArgs, CommandContext& context)
{
    return load(Store::WorkspaceDocuments, context);
}
boost::asio::awaitable<CommandResult> save_documents_command(CommandArgs args, CommandContext& context)
{
    return save(Store::WorkspaceDocuments, std::move(args), context);
}
boost::asio::awaitable<CommandResult> load_ai_edit_presets_command(CommandArgs, CommandContext& context)
{
    return load(Store::AiEditPresets, context);
}
boost::asio::awaitable<CommandResult> save_ai_edit_presets_command(CommandArgs args, CommandContext& context)
{
    return save(Store::AiEditPresets, std::move(args), context);
}

CommandResult open_local_path_command(const CommandArgs& args, CommandContext& context)
{
    auto read = read_args(args, arg::Path{ "path" });
    if (!read)
        return std::unexpected(read.error());
    const auto& [path] = *read;
    if (auto opened = context.app.open_path(path); !opened)
        return std::unexpected(opened.error());
    return nlohmann::json(nullptr);
}

} // namespace tolvane
