#pragma once

#include "core/app_handle.hpp"

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include <expected>
#include <string>
#include <string_view>

// The one model the document index embeds text with, and making sure the server has it. Nothing is
// remembered between calls: the server's model list is asked every time.
namespace tolvane::ollama {

inline constexpr std::string_view EMBEDDING_MODEL = "nomic-embed-text";

// True for "nomic-embed-text" and for that name followed by a colon and any tag; byte for byte.
bool is_embedding_model_name(std::string_view name);

// Whether the server lists the embedding model. A failure status counts as absent; no answer, or an
// unreadable or non-JSON list, answers the client's error text.
boost::asio::awaitable<std::expected<bool, std::string>> embedding_model_present(boost::asio::any_io_executor executor);

// Pulls the embedding model, emitting "embedding-model-progress" per status line. Unlike `pull_model`,
// error texts come back unchanged and a failure status is always "Pull failed: HTTP <status text>".
boost::asio::awaitable<std::expected<void, std::string>> pull_embedding_model(
    boost::asio::any_io_executor executor, AppHandle& app);

// Pulls the embedding model only when the server does not list it.
boost::asio::awaitable<std::expected<void, std::string>> ensure_embedding_model(
    boost::asio::any_io_executor executor, AppHandle& app);

} // namespace tolvane::ollama
