#include "chat/chat_stream.hpp"

#include "chat/ollama_errors.hpp"
#include "core/diagnostics.hpp"
#include "core/http_client.hpp"
#include "core/page_backlog.hpp"
#include "core/stream_lines.hpp"

#include <boost/asio/this_coro.hpp>

namespace tolvane::chat {
namespace {

using nlohmann::json;

json ids(const std::string& session_id, const std::optional<std::string>& request_id)
{
    return json{ { "requestId", request_id ? json(*request_id) : json(nullptr) }, { "sessionId", session_id } };
}

// The events of one request. Each emission first looks at the cancel signal, so once the race has
// seen it no event of this request reaches the page.
class ChatEvents {
public:
    ChatEvents(AppHandle& app, const ChatStreamRequest& request, const CancelSignal* signal)
        : m_app(app)
        , m_request(request)
        , m_signal(signal)
    {
    }

    void chunk(const std::string& delta)
    {
        if (!stopped()) {
            json payload = ids(m_request.session_id, m_request.request_id);
            payload["delta"] = delta;
            m_app.emit("ollama-chunk", std::move(payload));
        }
    }
    void done()
    {
        if (!stopped())
            m_app.emit("ollama-done", ids(m_request.session_id, m_request.request_id));
    }
    void error(std::string_view kind)
    {
        if (!stopped())
            emit_ollama_error(m_app, m_request.session_id, m_request.request_id, kind);
    }

private:
    bool stopped() const { return m_signal != nullptr && m_signal->fired(); }

    AppHandle& m_app;
    const ChatStreamRequest& m_request;
    const CancelSignal* m_signal;
};

// Which member of a reply line carries the answer text.
enum class AnswerMember {
    MessageContent, // /api/chat: "message" → "content"
    Response, // /api/generate: "response"
};

const std::string* non_empty_text(const json& object, const char* key)
{
    const auto value = object.find(key);
    if (value == object.end() || !value->is_string() || value->get_ref<const std::string&>().empty())
        return nullptr;
    return &value->get_ref<const std::string&>();
}

// The answer text of one reply line (a JSON object), when it carries a non-empty one.
const std::string* answer_of(const json& line, AnswerMember member)
{
    if (member == AnswerMember::Response)
        return non_empty_text(line, "response");
    const auto message = line.find("message");
    if (message == line.end() || !message->is_object())
        return nullptr;
    return non_empty_text(*message, "content");
}

boost::asio::awaitable<void> read_reply_stream(
    http::Response& response, AnswerMember member, ChatEvents& events, const AppHandle& app)
{
    LineSplitter lines;
    for (;;) {
        co_await wait_for_page(app);
        auto piece = co_await response.next_piece();
        if (!piece) {
            events.error("network");
            co_return;
        }
        if (!*piece) {
            events.done();
            co_return;
        }
        lines.append(**piece);
        while (const auto line = lines.next_line()) {
            const auto value = parse_json_line(*line);
            if (!value || !value->is_object())
                continue;
            // A non-empty "error" inside a 200 reply: the server failed after the answer had begun.
            if (const std::string* failure = non_empty_text(*value, "error")) {
                events.error(classify_ollama_error(*failure));
                co_return;
            }
            if (const std::string* text = answer_of(*value, member))
                events.chunk(*text);
        }
        if (lines.line_too_long()) {
            response.close();
            events.error("network");
            co_return;
        }
    }
}

boost::asio::awaitable<void> report_failure_status(http::Response& response, ChatEvents& events)
{
    auto body = co_await response.read_error_body();
    events.error(classify_ollama_error(body ? *body : std::string()));
}

boost::asio::awaitable<bool> completed(boost::asio::awaitable<void> work)
{
    co_await std::move(work);
    co_return true;
}

} // namespace

void emit_ollama_error(
    AppHandle& app, const std::string& session_id, const std::optional<std::string>& request_id, std::string_view kind)
{
    json payload = ids(session_id, request_id);
    payload["kind"] = kind;
    app.emit("ollama-error", std::move(payload));
}

boost::asio::awaitable<void> stream_ollama_chat(AppHandle& app, ChatStreamRequest request, const CancelSignal* signal)
{
    ChatEvents events(app, request, signal);
    // No time limits: a model that is slow to load or answer is waited for until it ends or is stopped.
    http::Client client(co_await boost::asio::this_coro::executor);
    auto response = co_await client.send(
        http::Method::Post, "/api/chat", chat_body(request.model, request.messages, request.options, true));
    AnswerMember member = AnswerMember::MessageContent;
    if (response && response->status() == 404) {
        response = co_await client.send(http::Method::Post, "/api/generate",
            generate_fallback_body(request.model, request.messages, request.options, true));
        member = AnswerMember::Response;
    }
    if (!response) {
        events.error("network");
        co_return;
    }
    if (!response->ok()) {
        co_await report_failure_status(*response, events);
        co_return;
    }
    co_await read_reply_stream(*response, member, events, app);
}

boost::asio::awaitable<void> run_ollama_chat_stream(
    AppHandle& app, ChatStreamRequest request, CancelRegistration registration)
{
    const CancelSignal* signal = registration.signal();
    // A step that throws ends the request as a network failure, so the page always hears its end.
    const auto finished = co_await run_cancellable(registration,
        answering_on_throw(
            completed(stream_ollama_chat(app, request, signal)), signal, [&](const std::string& failure) {
                diag_line("[Tolvane chat] request failed: " + failure);
                emit_ollama_error(app, request.session_id, request.request_id, "network");
                return true;
            }));
    if (!finished)
        diag_line("[Tolvane chat] cancelled by user - request_id=" + registration.request_id().value_or(""));
}

} // namespace tolvane::chat
