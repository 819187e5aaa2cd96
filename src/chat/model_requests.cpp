#include "chat/model_requests.hpp"

#include "chat/ollama_errors.hpp"
#include "chat/translation.hpp"
#include "core/diagnostics.hpp"

#include <boost/asio/this_coro.hpp>
#include <fmt/format.h>

#include <charconv>
#include <cstdlib>
#include <string_view>

namespace tolvane::chat {
namespace {

using nlohmann::json;
using Clock = std::chrono::steady_clock;
using Result = std::expected<std::string, std::string>;

// A non-streamed answer holds the model's whole text, and one of /api/generate also the token numbers of
// the conversation ("context"): a context of 128k tokens fits several times over. Past the cap the
// server is not answering a request of this program, and reading on would only grow memory.
constexpr std::size_t MAX_MODEL_ANSWER_BYTES = std::size_t{ 16 } << 20;

// Error texts of the AI edit carry the kind after this marker; the page looks for it.
std::unexpected<std::string> edit_error(std::string_view kind)
{
    return std::unexpected("Tolvane_ERR:" + std::string(kind));
}

// True once the race has dropped this request: the client then answers its cancelled step as an error
// value, which is no failure of the request and must not be logged as one.
boost::asio::awaitable<bool> abandoned()
{
    const auto state = co_await boost::asio::this_coro::cancellation_state;
    co_return state.cancelled() != boost::asio::cancellation_type::none;
}

// The HTTP client names a time limit that ran out "timed out" at the end of its error text.
bool is_time_out(const std::string& client_error)
{
    return client_error.ends_with("timed out");
}

// The body as one JSON value; the error names why it could not be read.
std::expected<json, std::string> parse_body(const std::string& body)
{
    json value = json::parse(body, nullptr, false);
    if (value.is_discarded())
        return std::unexpected(std::string("error decoding response body: not valid JSON"));
    return value;
}

std::string text_at(const json& value, std::initializer_list<const char*> path)
{
    const json* at = &value;
    for (const char* key : path) {
        if (!at->is_object())
            return {};
        const auto next = at->find(key);
        if (next == at->end())
            return {};
        at = &*next;
    }
    return at->is_string() ? at->get<std::string>() : std::string();
}

// The "[Tolvane ai-edit]" lines of one request, timed from its start.
class EditLog {
public:
    EditLog()
        : m_start(Clock::now())
    {
    }
    std::uint64_t elapsed_ms() const
    {
        return static_cast<std::uint64_t>(
            std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - m_start).count());
    }
    void line(std::string_view text) const { diag_line(fmt::format("[Tolvane ai-edit] {}", text)); }

private:
    Clock::time_point m_start;
};

constexpr std::string_view DASH = " \u2014 ";

// Reads the reply of /api/chat (or of the /api/generate fallback) into the command's result, with that
// endpoint's own log line.
boost::asio::awaitable<Result> finish_exchange(http::Response& response, bool fallback, const EditLog& log)
{
    const std::string_view suffix = fallback ? " (/api/generate)" : "";
    if (!response.ok()) {
        auto body = co_await response.read_error_body();
        if (co_await abandoned())
            co_return edit_error("cancelled");
        const std::string_view kind = classify_ollama_error(body ? *body : std::string());
        log.line(fmt::format(
            "failed{}kind={} http_status={} after {}ms{}", DASH, kind, response.status(), log.elapsed_ms(), suffix));
        co_return edit_error(kind);
    }
    const std::string_view answer = fallback ? "Generate answer" : "Chat answer";
    auto body = co_await response.read_all(MAX_MODEL_ANSWER_BYTES, answer);
    if (co_await abandoned())
        co_return edit_error("cancelled");
    if (!body && body.error() == http::too_large_text(answer, MAX_MODEL_ANSWER_BYTES)) {
        log.line(fmt::format("failed{}kind=http ({}) after {}ms", DASH, body.error(), log.elapsed_ms()));
        co_return edit_error("http");
    }
    auto value = body ? parse_body(*body) : std::expected<json, std::string>(std::unexpected(body.error()));
    if (!value) {
        log.line(fmt::format("failed{}kind=http (bad JSON{}) after {}ms", DASH, fallback ? " from /api/generate" : "",
            log.elapsed_ms()));
        co_return edit_error("http");
    }
    std::string text = fallback ? text_at(*value, { "response" }) : text_at(*value, { "message", "content" });
    log.line(fmt::format("success{}response_chars={} in {}ms{}", DASH, text.size(), log.elapsed_ms(), suffix));
    co_return text;
}

std::unexpected<std::string> transport_failure(const std::string& client_error, const EditLog& log, bool fallback)
{
    const std::string_view kind = is_time_out(client_error) ? "timeout" : "network";
    log.line(fmt::format(
        "failed{}kind={} after {}ms (transport{})", DASH, kind, log.elapsed_ms(), fallback ? ", /api/generate" : ""));
    return edit_error(kind);
}

} // namespace

http::Limits ai_edit_limits()
{
    http::Limits limits = AI_EDIT_LIMITS;
    const char* value = std::getenv("TOLVANE_TEST_AI_EDIT_TIMEOUT_SECONDS");
    if (value == nullptr)
        return limits;
    const std::string_view text(value);
    int seconds = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), seconds);
    if (error == std::errc{} && end == text.data() + text.size() && seconds >= 1
        && std::chrono::seconds(seconds) < *AI_EDIT_LIMITS.total)
        limits.total = std::chrono::seconds(seconds);
    return limits;
}

boost::asio::awaitable<Result> translate_query_to_english(std::string query, std::string model, http::Limits limits)
{
    http::Client client(co_await boost::asio::this_coro::executor, limits);
    auto response
        = co_await client.send(http::Method::Post, "/api/generate", translation_body(model, translation_prompt(query)));
    if (!response)
        co_return std::unexpected(response.error());
    if (!response->ok())
        co_return std::unexpected("HTTP " + response->status_text());
    auto body = co_await response->read_all(MAX_MODEL_ANSWER_BYTES, "Translation answer");
    if (!body)
        co_return std::unexpected(body.error());
    auto value = parse_body(*body);
    if (!value)
        co_return std::unexpected(value.error());
    co_return clean_translation(text_at(*value, { "response" }));
}

boost::asio::awaitable<Result> ai_edit_request(
    std::string model, std::vector<ChatMsg> messages, ModelOptions options, http::Limits limits)
{
    const EditLog log;
    std::size_t prompt_chars = 0;
    for (const ChatMsg& message : messages)
        prompt_chars += message.content.size();
    log.line(fmt::format("request start{}model={} messages={} prompt_chars={} num_ctx={} keep_alive={}", DASH, model,
        messages.size(), prompt_chars, options.num_ctx, options.keep_alive));

    http::Client client(co_await boost::asio::this_coro::executor, limits);
    auto response = co_await client.send(http::Method::Post, "/api/chat", chat_body(model, messages, options, false));
    if (co_await abandoned())
        co_return edit_error("cancelled");
    if (!response)
        co_return transport_failure(response.error(), log, false);
    if (response->status() != 404)
        co_return co_await finish_exchange(*response, false, log);

    log.line(fmt::format("/api/chat returned 404{}falling back to /api/generate", DASH));
    auto fallback = co_await client.send(
        http::Method::Post, "/api/generate", generate_fallback_body(model, messages, options, false));
    if (co_await abandoned())
        co_return edit_error("cancelled");
    if (!fallback)
        co_return transport_failure(fallback.error(), log, true);
    co_return co_await finish_exchange(*fallback, true, log);
}

boost::asio::awaitable<Result> ollama_chat_with_cancel(std::string model, std::vector<ChatMsg> messages,
    ModelOptions options, CancelRegistration registration, http::Limits limits)
{
    // A step that throws answers as a request the server never took: the network error.
    auto outcome = co_await run_cancellable(registration,
        answering_on_throw(ai_edit_request(std::move(model), std::move(messages), std::move(options), limits),
            registration.signal(), [](const std::string& failure) -> Result {
                diag_line(fmt::format("[Tolvane ai-edit] failed{}kind=network ({})", DASH, failure));
                return edit_error("network");
            }));
    if (outcome)
        co_return std::move(*outcome);
    diag_line(fmt::format(
        "[Tolvane ai-edit] cancelled by user{}request_id={}", DASH, registration.request_id().value_or("")));
    co_return edit_error("cancelled");
}

} // namespace tolvane::chat
