#pragma once

#include "chat/cancel_registration.hpp"
#include "chat/request_bodies.hpp"
#include "core/app_handle.hpp"
#include "core/chat_msg.hpp"

#include <boost/asio/awaitable.hpp>

#include <optional>
#include <string>
#include <vector>

namespace tolvane::chat {

// One streamed chat request, its values fixed before anything is sent.
struct ChatStreamRequest {
    std::string session_id;
    std::optional<std::string> request_id;
    std::string model;
    std::vector<ChatMsg> messages;
    ModelOptions options;
};

// Sends "ollama-error" {sessionId, requestId (null when none), kind} to the page.
void emit_ollama_error(
    AppHandle& app, const std::string& session_id, const std::optional<std::string>& request_id, std::string_view kind);

// One request to the model server (/api/chat, once /api/generate after a 404) and the reading of its
// streamed reply. Every outcome is an event: "ollama-chunk" per answer line, then "ollama-done" or
// one "ollama-error". Never fails. When `signal` is given and has fired, nothing more is emitted.
boost::asio::awaitable<void> stream_ollama_chat(AppHandle& app, ChatStreamRequest request, const CancelSignal* signal);

// The command body: the stream raced against the request's cancel signal, the cancel line when the
// signal wins, and the registration closed at the end. Every event is emitted before it completes.
boost::asio::awaitable<void> run_ollama_chat_stream(
    AppHandle& app, ChatStreamRequest request, CancelRegistration registration);

} // namespace tolvane::chat
