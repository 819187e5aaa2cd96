#include "chat/chat_stream.hpp"

#include "chat/ollama_errors.hpp"
#include "core/diagnostics.hpp"
#include "core/http_client.hpp"
#include "core/stream_lines.hpp"

#include <boost/asio/this_coro.hpp>

namespace tolvane::chat {
namespace {

using nlohmann::json;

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

    void chunk(std::string delta) { emit("ollama-chunk", with_ids({ { "delta", std::move(delta) } })); }
    void done() { emit("ollama-done", with_ids({})); }
    void error(std::string_view kind) { emit("ollama-error", with_ids({ { "kind", kind } })); }

private:
    json with_ids(json payload) const
    {
        if (!payload.is_object())
            payload = json::object();
        payload["sessionId"] = m_request.session_id;
        payload["requestId"] = m_request.request_id ? json(*m_request.request_id) : json(nullptr);
        return payload;
    }
    void emit(std::string_view event, json payload)
    {
        if (m_signal != nullptr && m_signal->fired())
            return;
        m_app.emit(event, std::move(payload));
    }

    AppHandle& m_app;
    const ChatStreamRequest& m_request;
    const CancelSignal* m_signal;
};

// The answer text of one parsed reply line, when it carries a non-empty one.
const std::string* answer_of(const json& line, const char* member)
{
    const json* holder = &line;
    if (std::string_view(member) == "content") {
        const auto message = line.find("message");
        if (message == line.end() || !message->is_object())
            return nullptr;
        holder = &*message;
    }
    const auto text = holder->find(member);
    if (text == holder->end() || !text->is_string() || text->get_ref<const std::string&>().empty())
        return nullptr;
    return &text->get_ref<const std::string&>();
}

// A non-empty "error" text inside a 200 reply: the server failed after the answer had begun.
const std::string* stream_error_of(const json& line)
{
    const auto error = line.find("error");
    if (error == line.end() || !error->is_string() || error->get_ref<const std::string&>().empty())
        return nullptr;
    return &error->get_ref<const std::string&>();
}

boost::asio::awaitable<void> read_reply_stream(http::Response& response, const char* member, ChatEvents& events)
{
    LineSplitter lines;
    for (;;) {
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
            if (const std::string* failure = stream_error_of(*value)) {
                events.error(classify_ollama_error(*failure));
                co_return;
            }
            if (const std::string* text = answer_of(*value, member))
                events.chunk(*text);
        }
    }
}

boost::asio::awaitable<void> report_failure_status(http::Response& response, ChatEvents& events)
{
    auto body = co_await response.read_all();
    events.error(classify_ollama_error(body ? *body : std::string()));
}

boost::asio::awaitable<bool> completed(boost::asio::awaitable<void> work)
{
    co_await std::move(work);
    co_return true;
}

} // namespace

boost::asio::awaitable<void> stream_ollama_chat(AppHandle& app, ChatStreamRequest request, const CancelSignal* signal)
{
    ChatEvents events(app, request, signal);
    // No time limits: a model that is slow to load or answer is waited for until it ends or is stopped.
    http::Client client(co_await boost::asio::this_coro::executor);
    auto response = co_await client.send(
        http::Method::Post, "/api/chat", chat_body(request.model, request.messages, request.options, true));
    const char* member = "content";
    if (response && response->status() == 404) {
        response = co_await client.send(http::Method::Post, "/api/generate",
            generate_fallback_body(request.model, request.messages, request.options, true));
        member = "response";
    }
    if (!response) {
        events.error("network");
        co_return;
    }
    if (!response->ok()) {
        co_await report_failure_status(*response, events);
        co_return;
    }
    co_await read_reply_stream(*response, member, events);
}

boost::asio::awaitable<void> run_ollama_chat_stream(
    AppHandle& app, ChatStreamRequest request, CancelRegistration registration)
{
    const CancelSignal* signal = registration.signal();
    const auto finished = co_await run_cancellable(registration, completed(stream_ollama_chat(app, request, signal)));
    if (!finished)
        diag_line("[Tolvane chat] cancelled by user - request_id=" + registration.request_id().value_or(""));
}

} // namespace tolvane::chat
