/*
 * Picks a route by which function pointer the command's row has set, and turns the outcome into a
 * resolve or a reject. Each route catches what a body throws and converts it to error text, so the
 * page's call does not stay open. Queued work holds the context by reference, so the context must
 * outlive all of it.
 */
#include "commands/dispatcher.hpp"

#include "commands/command_table.hpp"
#include "core/async_runtime.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/post.hpp>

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

void run_sync_command(UiCommand body, PageCall& call, CommandContext& context)
{
    CommandResult result;
    try {
        result = body(call.args, context);
    } catch (...) {
        result = std::unexpected(describe_exception(std::current_exception()));
    }
    // Answering stays outside the try, so that an exception from the responder is not taken for a
    // failed body and answered a second time.
    answer(*call.responder, std::move(result));
}

void post_disk_command(DiskCommand body, PageCall& call, CommandContext& context)
{
    // The call is moved into the closure because dispatch_command returns before the strand runs
    // it.
    boost::asio::post(context.runtime.blocking_strand(),
        [body, moved = std::move(call), &context]() mutable { run_sync_command(body, moved, context); });
}

void start_task_command(const CommandEntry& entry, PageCall& call, CommandContext& context)
{
    // Shared, since both the catch below and the completion handler, which runs after this
    // function has returned, may answer through it.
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
            // An exception arrives beside a default result, which holds JSON null and would
            // resolve as a success, so the error is checked first.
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
        run_sync_command(entry->ui, call, context);
    else if (entry->disk != nullptr)
        post_disk_command(entry->disk, call, context);
    else
        start_task_command(*entry, call, context);
    return true;
}

} // namespace tolvane
