#include "commands/dispatcher.hpp"

#include "commands/command_table.hpp"
#include "core/async_runtime.hpp"

#include <boost/asio/co_spawn.hpp>

#include <exception>
#include <optional>

namespace tolvane {
namespace {

std::string describe_exception(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return std::string("internal error: ") + e.what();
    } catch (...) {
        return "internal error";
    }
}

void answer(Responder& responder, CommandResult result)
{
    if (result)
        responder.resolve(std::move(*result));
    else
        responder.reject(std::move(result.error()));
}

void run_ui_command(const CommandEntry& entry, PageCall& call, CommandContext& context)
{
    CommandResult result;
    try {
        result = entry.ui(call.args, context);
    } catch (...) {
        result = std::unexpected(describe_exception(std::current_exception()));
    }
    answer(*call.responder, std::move(result));
}

void start_task_command(const CommandEntry& entry, PageCall& call, CommandContext& context)
{
    auto responder = std::shared_ptr<Responder>(std::move(call.responder));
    // The command's own part before its coroutine runs here, on the UI thread (see TaskCommand).
    std::optional<boost::asio::awaitable<CommandResult>> task;
    try {
        task.emplace(entry.task(std::move(call.args), context));
    } catch (...) {
        answer(*responder, std::unexpected(describe_exception(std::current_exception())));
        return;
    }
    boost::asio::co_spawn(
        context.runtime.executor(), std::move(*task), [responder](std::exception_ptr error, CommandResult result) {
            if (error)
                result = std::unexpected(describe_exception(error));
            answer(*responder, std::move(result));
        });
}

} // namespace

bool dispatch_command(PageCall& call, CommandContext& context)
{
    const CommandEntry* entry = find_command(call.name);
    if (entry == nullptr)
        return false;
    if (entry->ui != nullptr)
        run_ui_command(*entry, call, context);
    else
        start_task_command(*entry, call, context);
    return true;
}

} // namespace tolvane
