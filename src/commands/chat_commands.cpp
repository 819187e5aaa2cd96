/*
 * Turns the page's chat calls into tasks and passes on cancels. A task command reads its
 * arguments, then moves them into one of the coroutines above it, whose by-value parameters keep
 * them alive after the command has returned. The two chat commands also hand over a cancel
 * registration made under the request id, and cancel_ollama_chat_command later gives the registry
 * an id to cancel. Bad arguments become an error result inside the same awaitable type, so the
 * dispatcher handles them like any other outcome.
 */
#include "commands/chat_commands.hpp"

#include "chat/cancel_registry.hpp"
#include "chat/chat_stream.hpp"
#include "chat/model_requests.hpp"
#include "commands/arg_reader.hpp"
#include "core/async_runtime.hpp"

namespace tolvane {
namespace {

// A command that returns a coroutine without being one cannot co_return, so an early error is
// wrapped here.
boost::asio::awaitable<CommandResult> answer_now(CommandResult result)
{
    co_return result;
}

boost::asio::awaitable<CommandResult> stream_then_null(
    AppHandle& app, chat::ChatStreamRequest request, chat::CancelRegistration registration)
{
    co_await chat::run_ollama_chat_stream(app, std::move(request), std::move(registration));
    // Nothing the stream run returns is kept: the call resolves with JSON null once the run is
    // over, unless it throws.
    co_return nullptr;
}

boost::asio::awaitable<CommandResult> edit_then_answer(
    std::string model, std::vector<ChatMsg> messages, chat::ModelOptions options, chat::CancelRegistration registration)
{
    auto reply = co_await chat::ollama_chat_with_cancel(
        std::move(model), std::move(messages), std::move(options), std::move(registration), chat::ai_edit_limits());
    if (!reply)
        co_return std::unexpected(std::move(reply.error()));
    co_return nlohmann::json(std::move(*reply));
}

boost::asio::awaitable<CommandResult> translate_then_answer(std::string query, std::string model)
{
    auto translation = co_await chat::translate_query_to_english(std::move(query), std::move(model));
    if (!translation)
        co_return std::unexpected(std::move(translation.error()));
    co_return nlohmann::json(std::move(*translation));
}

} // namespace

boost::asio::awaitable<CommandResult> ollama_chat_stream_command(CommandArgs args, CommandContext& context)
{
    auto read = read_args(args, arg::OptText{ "requestId" }, arg::Text{ "model" }, arg::ChatMessages{ "messages" },
        arg::OptBool{ "think" }, arg::Text{ "sessionId" }, arg::OptU32{ "numCtx" }, arg::OptText{ "keepAlive" },
        arg::OptNumber{ "temperature" });
    if (!read)
        return answer_now(std::unexpected(std::move(read.error())));
    // The bindings match the keys above by position, so a key added or moved there has to move
    // here too.
    auto& [request_id, model, messages, think, session_id, num_ctx, keep_alive, temperature] = *read;
    // The id is copied, since the registration below still takes it.
    chat::ChatStreamRequest request{
        .session_id = std::move(session_id),
        .request_id = request_id,
        .model = std::move(model),
        .messages = std::move(messages),
        .options = chat::ModelOptions::from(num_ctx, std::move(keep_alive), temperature, think),
    };
    chat::CancelRegistration registration(context.runtime.io(), std::move(request_id));
    return stream_then_null(context.app, std::move(request), std::move(registration));
}

boost::asio::awaitable<CommandResult> ollama_chat_command(CommandArgs args, CommandContext& context)
{
    auto read = read_args(args, arg::OptText{ "requestId" }, arg::Text{ "model" }, arg::ChatMessages{ "messages" },
        arg::OptBool{ "think" }, arg::OptNumber{ "temperature" }, arg::OptU32{ "numCtx" }, arg::OptText{ "keepAlive" });
    if (!read)
        return answer_now(std::unexpected(std::move(read.error())));
    // Here temperature comes before numCtx, unlike in the stream command, and the bindings must
    // keep that order.
    auto& [request_id, model, messages, think, temperature, num_ctx, keep_alive] = *read;
    chat::CancelRegistration registration(context.runtime.io(), std::move(request_id));
    return edit_then_answer(std::move(model), std::move(messages),
        chat::ModelOptions::from(num_ctx, std::move(keep_alive), temperature, think), std::move(registration));
}

// Takes no requestId and opens no registration, so cancel_ollama_chat_command has no id to reach
// it by.
boost::asio::awaitable<CommandResult> translate_query_to_english_command(CommandArgs args, CommandContext&)
{
    auto read = read_args(args, arg::Text{ "query" }, arg::Text{ "model" });
    if (!read)
        return answer_now(std::unexpected(std::move(read.error())));
    auto& [query, model] = *read;
    return translate_then_answer(std::move(query), std::move(model));
}

// Here requestId is required, while both chat commands accept a call without one.
CommandResult cancel_ollama_chat_command(const CommandArgs& args, CommandContext&)
{
    auto read = read_args(args, arg::Text{ "requestId" });
    if (!read)
        return std::unexpected(std::move(read.error()));
    chat::ChatCancelRegistry::instance().cancel(std::get<0>(*read));
    return nullptr;
}

} // namespace tolvane
