/*
 * Builds the JSON bodies for the model server out of plain values, without sending anything.
 * ModelOptions::from first settles the options; chat_body and generate_fallback_body then take the
 * same options and messages, but the first sends the whole conversation and the second one prompt.
 * The functions keep no state, so the two bodies can be built in either order.
 */
#include "chat/request_bodies.hpp"

namespace tolvane::chat {
namespace {

using nlohmann::json;

json options_object(const ModelOptions& options)
{
    return json{ { "num_ctx", options.num_ctx }, { "temperature", options.temperature } };
}

} // namespace

// Only an absent value keeps the member's default. A present one is taken as it is, so an empty
// keep_alive replaces "5m".
ModelOptions ModelOptions::from(std::optional<std::uint32_t> num_ctx, std::optional<std::string> keep_alive,
    std::optional<double> temperature, std::optional<bool> think)
{
    ModelOptions options;
    if (num_ctx)
        options.num_ctx = *num_ctx;
    if (keep_alive)
        options.keep_alive = std::move(*keep_alive);
    if (temperature)
        options.temperature = *temperature;
    options.think = think.value_or(false);
    return options;
}

json build_ollama_messages(std::span<const ChatMsg> messages)
{
    // Starting from an explicit array makes an empty conversation "[]"; a default json value would
    // be null.
    json list = json::array();
    for (const ChatMsg& message : messages)
        list.push_back(json{ { "content", message.content }, { "role", message.role } });
    return list;
}

std::string last_user_prompt(std::span<const ChatMsg> messages)
{
    // Walks from the back, so for user "A", assistant "B", user "C", assistant "D" the result is
    // "C".
    for (auto it = messages.rbegin(); it != messages.rend(); ++it) {
        if (it->role == "user")
            return it->content;
    }
    return {};
}

json chat_body(const std::string& model, std::span<const ChatMsg> messages, const ModelOptions& options, bool stream)
{
    json body{
        { "keep_alive", options.keep_alive },
        { "messages", build_ollama_messages(messages) },
        { "model", model },
        { "options", options_object(options) },
        { "stream", stream },
    };
    if (options.think)
        body["think"] = true;
    return body;
}

json generate_fallback_body(
    const std::string& model, std::span<const ChatMsg> messages, const ModelOptions& options, bool stream)
{
    return json{
        { "keep_alive", options.keep_alive },
        { "model", model },
        { "options", options_object(options) },
        { "prompt", last_user_prompt(messages) },
        { "stream", stream },
    };
}

json translation_body(const std::string& model, const std::string& prompt)
{
    // num_ctx and keep_alive are left out, so no ModelOptions default reaches a translation.
    return json{
        { "model", model },
        { "options", json{ { "temperature", 0.0 } } },
        { "prompt", prompt },
        { "stream", false },
    };
}

} // namespace tolvane::chat
