#include "retrieval/embedding_request.hpp"

#include "retrieval/embedding_json.hpp"

namespace tolvane::retrieval {
namespace {

constexpr std::string_view EMBED_PATH = "/api/embed";

// An answer for a batch of 32 chunks with 768 numbers each is some 300 KB, one from a model with
// 4,096-number vectors under 4 MB. Past this cap the answer is not an embedding the program can use,
// and reading it on would only grow memory for as long as the server writes.
constexpr std::size_t MAX_EMBED_ANSWER_BYTES = 16u << 20;

} // namespace

boost::asio::awaitable<std::expected<nlohmann::json, std::string>> request_embeddings(
    http::Client& client, std::span<const std::string> texts)
{
    nlohmann::json body_value = embed_request_value(texts);
    auto response = co_await client.send(http::Method::Post, std::string(EMBED_PATH), std::move(body_value));
    if (!response)
        co_return std::unexpected(std::move(response.error()));
    if (!response->ok())
        co_return std::unexpected("Embed request failed: HTTP " + response->status_text());
    auto body = co_await response->read_all(MAX_EMBED_ANSWER_BYTES, "Embed answer");
    if (!body)
        co_return std::unexpected(std::move(body.error()));
    auto value = nlohmann::json::parse(*body, nullptr, false);
    if (value.is_discarded())
        co_return std::unexpected(
            std::string("error decoding response body: expected JSON from ") + client.url(EMBED_PATH));
    co_return value;
}

} // namespace tolvane::retrieval
