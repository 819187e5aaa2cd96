#pragma once

#include "core/chat_msg.hpp"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

// The request bodies that chat, translation and AI edit send to the model server. Every body is an
// nlohmann::json object, whose members are kept sorted by key, so `dump()` gives the compact wire form
// with ascending keys that the server is sent.
namespace tolvane::chat {

// The options every chat-like request takes, with the page's defaults applied.
struct ModelOptions {
    std::uint32_t num_ctx = 4096;
    std::string keep_alive = "5m";
    double temperature = 0.7;
    bool think = false;

    static ModelOptions from(std::optional<std::uint32_t> num_ctx, std::optional<std::string> keep_alive,
        std::optional<double> temperature, std::optional<bool> think);
};

// One object {"content", "role"} per message, in order, nothing else.
nlohmann::json build_ollama_messages(std::span<const ChatMsg> messages);

// The content of the last message whose role is exactly "user", or the empty text.
std::string last_user_prompt(std::span<const ChatMsg> messages);

// POST /api/chat: "think" is present only when asked for.
nlohmann::json chat_body(
    const std::string& model, std::span<const ChatMsg> messages, const ModelOptions& options, bool stream);

// POST /api/generate after a 404 of /api/chat: the last user message alone, never "think".
nlohmann::json generate_fallback_body(
    const std::string& model, std::span<const ChatMsg> messages, const ModelOptions& options, bool stream);

// POST /api/generate for a translation: temperature 0 and the server's own other defaults.
nlohmann::json translation_body(const std::string& model, const std::string& prompt);

} // namespace tolvane::chat
