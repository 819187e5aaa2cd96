/*
 * Talks to the model server's HTTP interface to list, delete and unload models. The calls are
 * coroutines that suspend while the network works, so they do not block the executor's thread.
 * Failures travel as error texts in the result, apart from unloading, which reports nothing.
 * Reading names out of the decoded answer is a plain function, usable without a server.
 */
#include "runtime/ollama/model_management.hpp"

#include "core/http_client.hpp"

#include <chrono>

namespace tolvane::ollama {
namespace {

// A listed model takes some 500 bytes of the answer, so this holds well over ten thousand of them.
constexpr std::size_t MAX_MODEL_LIST_BYTES = std::size_t{ 8 } << 20;

} // namespace

std::vector<std::string> collect_model_names(const nlohmann::json& tags)
{
    std::vector<std::string> names;
    if (!tags.is_object())
        return names;
    const auto models = tags.find("models");
    if (models == tags.end() || !models->is_array())
        return names;
    for (const auto& model : *models) {
        // One malformed element costs just itself; the models after it are still listed.
        if (!model.is_object())
            continue;
        const auto name = model.find("name");
        if (name != model.end() && name->is_string())
            names.push_back(name->get<std::string>());
    }
    return names;
}

boost::asio::awaitable<std::expected<std::vector<std::string>, std::string>> list_models(
    boost::asio::any_io_executor executor)
{
    http::Client client(executor);
    auto response = co_await client.send(http::Method::Get, "/api/tags");
    if (!response)
        co_return std::unexpected(std::move(response.error()));
    // Checked before the body is read, so an error answer is never parsed as a list; callers
    // cannot tell it from a server without models.
    if (!response->ok())
        co_return std::vector<std::string>{};
    auto body = co_await response->read_all(MAX_MODEL_LIST_BYTES, "Model list");
    if (!body)
        co_return std::unexpected(std::move(body.error()));
    auto tags = http::decode_json_body(*body, response->url());
    if (!tags)
        co_return std::unexpected(std::move(tags.error()));
    co_return collect_model_names(*tags);
}

// The name is taken by value because the coroutine can outlive the caller's own string while it is
// suspended.
boost::asio::awaitable<std::expected<void, std::string>> remove_model(
    boost::asio::any_io_executor executor, std::string name)
{
    http::Client client(executor);
    // Both brace levels are needed: a list of pairs becomes a JSON object, whereas a single level
    // would give the array of "name" and its value.
    nlohmann::json body = { { "name", std::move(name) } };
    auto response = co_await client.send(http::Method::Delete, "/api/delete", std::move(body));
    if (!response)
        co_return std::unexpected(std::move(response.error()));
    if (!response->ok())
        co_return std::unexpected("Remove failed: HTTP " + response->status_text());
    co_return std::expected<void, std::string>{};
}

boost::asio::awaitable<void> unload_model(boost::asio::any_io_executor executor, std::string model)
{
    using namespace std::chrono_literals;
    if (model.empty())
        co_return;
    http::Client client(executor, { .connect = 2s, .total = 5s });
    // A keep_alive of 0 makes the server drop the model as soon as the request is done, and the
    // empty prompt means there is no text to generate.
    nlohmann::json body = { { "keep_alive", 0 }, { "model", std::move(model) }, { "prompt", "" }, { "stream", false } };
    // Only the arrival of the head matters; the response and any failure are dropped unread.
    co_await client.send(http::Method::Post, "/api/generate", std::move(body));
}

} // namespace tolvane::ollama
