/*
 * Forwards the page's model requests to the ollama functions and turns their outcomes into command
 * results. The handlers are coroutines that await the call with the runtime's executor; those that
 * need a model name read it first and stop with the error if that fails. Pulls, installs and the
 * removal go through null_or_error, so their success reaches the page as JSON null.
 */
#include "commands/model_commands.hpp"

#include "commands/arg_reader.hpp"
#include "core/async_runtime.hpp"
#include "runtime/ollama/embedding_model.hpp"
#include "runtime/ollama/model_management.hpp"
#include "runtime/ollama/model_pull.hpp"

namespace tolvane {
namespace {

// The error is copied, since `outcome` is a const reference; that also lets it bind to the
// temporary result of a co_await expression.
CommandResult null_or_error(const std::expected<void, std::string>& outcome)
{
    if (!outcome)
        return std::unexpected(outcome.error());
    return nlohmann::json(nullptr);
}

} // namespace

boost::asio::awaitable<CommandResult> list_models_command(CommandArgs, CommandContext& context)
{
    auto names = co_await ollama::list_models(context.runtime.executor());
    if (!names)
        co_return std::unexpected(std::move(names.error()));
    co_return nlohmann::json(std::move(*names));
}

boost::asio::awaitable<CommandResult> pull_model_command(CommandArgs args, CommandContext& context)
{
    auto read = read_args(args, arg::Text{ "name" });
    if (!read)
        co_return std::unexpected(std::move(read.error()));
    // Moves the tuple out of `read`, so the binding owns the text and can be moved on into the
    // call.
    auto [name] = std::move(*read);
    co_return null_or_error(co_await ollama::pull_model(context.runtime.executor(), context.app, std::move(name)));
}

boost::asio::awaitable<CommandResult> remove_model_command(CommandArgs args, CommandContext& context)
{
    auto read = read_args(args, arg::Text{ "name" });
    if (!read)
        co_return std::unexpected(std::move(read.error()));
    auto [name] = std::move(*read);
    co_return null_or_error(co_await ollama::remove_model(context.runtime.executor(), std::move(name)));
}

boost::asio::awaitable<CommandResult> ollama_unload_command(CommandArgs args, CommandContext& context)
{
    auto read = read_args(args, arg::Text{ "model" });
    if (!read)
        co_return std::unexpected(std::move(read.error()));
    auto [model] = std::move(*read);
    // No outcome of this call is passed on: once the name has been read, a normal return answers
    // null.
    co_await ollama::unload_model(context.runtime.executor(), std::move(model));
    co_return nlohmann::json(nullptr);
}

boost::asio::awaitable<CommandResult> check_embedding_model_command(CommandArgs, CommandContext& context)
{
    // Two levels: an error ends the command, while the value inside, whatever it says, is a normal
    // answer.
    const auto present = co_await ollama::embedding_model_present(context.runtime.executor());
    if (!present)
        co_return std::unexpected(present.error());
    co_return nlohmann::json(*present);
}

boost::asio::awaitable<CommandResult> install_embedding_model_command(CommandArgs, CommandContext& context)
{
    co_return null_or_error(co_await ollama::pull_embedding_model(context.runtime.executor(), context.app));
}

boost::asio::awaitable<CommandResult> ensure_embedding_model_command(CommandArgs, CommandContext& context)
{
    co_return null_or_error(co_await ollama::ensure_embedding_model(context.runtime.executor(), context.app));
}

} // namespace tolvane
