#pragma once

#include "chat/cancel_registration.hpp"
#include "chat/request_bodies.hpp"
#include "core/chat_msg.hpp"
#include "core/http_client.hpp"

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <expected>
#include <string>
#include <vector>

// The two non-streaming model requests of the chat: the query translation and the AI edit.
namespace tolvane::chat {

inline const http::Limits TRANSLATION_LIMITS{ std::chrono::seconds(5), std::chrono::seconds(60) };
inline const http::Limits AI_EDIT_LIMITS{ std::chrono::seconds(5), std::chrono::seconds(180) };

// AI_EDIT_LIMITS, with the total limit shortened to TOLVANE_TEST_AI_EDIT_TIMEOUT_SECONDS when that
// holds a whole number from 1 to 179, so end-to-end tests can see a time-out without waiting three
// minutes. Any other value is ignored; the limit is never made longer.
http::Limits ai_edit_limits();

// Asks the model for an English version of `query` and cleans the reply to one line. Errors: the HTTP
// client's text, "HTTP " and the status, or "empty translation".
boost::asio::awaitable<std::expected<std::string, std::string>> translate_query_to_english(
    std::string query, std::string model, http::Limits limits = TRANSLATION_LIMITS);

// One AI-edit request: /api/chat, and /api/generate after a 404. Answers the reply text, or
// "Tolvane_ERR:" and a kind ("network", "timeout", "http", "memory_fit", "model_load"). Writes the
// "[Tolvane ai-edit]" lines; it never looks at the cancel registry.
boost::asio::awaitable<std::expected<std::string, std::string>> ai_edit_request(
    std::string model, std::vector<ChatMsg> messages, ModelOptions options, http::Limits limits = AI_EDIT_LIMITS);

// The command body of the AI edit: the request raced against its cancel signal. A signal that wins
// gives "Tolvane_ERR:cancelled" and the cancel line; the registration is closed at the end.
boost::asio::awaitable<std::expected<std::string, std::string>> ollama_chat_with_cancel(std::string model,
    std::vector<ChatMsg> messages, ModelOptions options, CancelRegistration registration,
    http::Limits limits = AI_EDIT_LIMITS);

} // namespace tolvane::chat
