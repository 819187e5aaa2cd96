/*
 * Answers whether the server has the embedding model and pulls it when it does not.
 * ensure_embedding_model runs the check first and goes on to the pull only after a definite
 * "absent"; a failed check ends the call with its error. Each step awaits the server's answer
 * before the next begins.
 */
#include "runtime/ollama/embedding_model.hpp"

#include "core/http_client.hpp"
#include "runtime/ollama/model_management.hpp"
#include "runtime/ollama/model_pull.hpp"

#include <algorithm>
#include <utility>

namespace tolvane::ollama {

bool is_embedding_model_name(std::string_view name)
{
    // The size test comes first so that index 16 is read only when it exists.
    // "nomic-embed-text:latest" passes, while "nomic-embed-text-v2" has a hyphen there and fails.
    return name.starts_with(EMBEDDING_MODEL)
        && (name.size() == EMBEDDING_MODEL.size() || name[EMBEDDING_MODEL.size()] == ':');
}

boost::asio::awaitable<std::expected<bool, std::string>> embedding_model_present(boost::asio::any_io_executor executor)
{
    auto names = co_await list_models(std::move(executor));
    if (!names)
        co_return std::unexpected(std::move(names.error()));
    co_return std::ranges::any_of(*names, is_embedding_model_name);
}

boost::asio::awaitable<std::expected<void, std::string>> pull_embedding_model(
    boost::asio::any_io_executor executor, AppHandle& app)
{
    http::Client client(executor);
    nlohmann::json body = { { "name", std::string(EMBEDDING_MODEL) }, { "stream", true } };
    auto response = co_await client.send(http::Method::Post, "/api/pull", std::move(body));
    if (!response)
        co_return std::unexpected(std::move(response.error()));
    if (!response->ok())
        co_return std::unexpected("Pull failed: HTTP " + response->status_text());
    // The response stays in this coroutine's frame, so the reference remains valid until the relay
    // finishes.
    co_return co_await relay_pull_stream(*response, "embedding-model-progress", app, false);
}

boost::asio::awaitable<std::expected<void, std::string>> ensure_embedding_model(
    boost::asio::any_io_executor executor, AppHandle& app)
{
    const auto present = co_await embedding_model_present(executor);
    if (!present)
        co_return std::unexpected(present.error());
    if (*present)
        co_return std::expected<void, std::string>{};
    co_return co_await pull_embedding_model(executor, app);
}

} // namespace tolvane::ollama
