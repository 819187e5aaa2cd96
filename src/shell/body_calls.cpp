#include "shell/body_calls.hpp"

#include "shell/page_envelope.hpp"

#include <boost/asio/post.hpp>
#include <libsoup/soup.h>

#include <optional>
#include <utility>

namespace tolvane::shell {
namespace {

constexpr std::size_t READ_CHUNK = 1 << 20;

// The answer's bytes are handed over, not copied: a whole file's text is the largest answer.
void finish_with_answer(WebKitURISchemeRequest* request, std::string answer, bool text)
{
    const char* content_type = text ? "text/plain; charset=utf-8" : "application/json";
    auto* owned = new std::string(std::move(answer));
    GBytes* bytes = g_bytes_new_with_free_func(
        owned->data(), owned->size(), [](gpointer data) { delete static_cast<std::string*>(data); }, owned);
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    WebKitURISchemeResponse* response
        = webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
    webkit_uri_scheme_response_set_status(response, 200, "OK");
    webkit_uri_scheme_response_set_content_type(response, content_type);
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Type", content_type);
    if (text)
        soup_message_headers_append(headers, ANSWER_KIND_HEADER, "text");
    webkit_uri_scheme_response_set_http_headers(response, headers);
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
    g_bytes_unref(bytes);
}

// The responder of one body call. The request object is WebKit's: it is finished and released on the
// main thread, inside a queued delivery; after the window has closed the queue drops the delivery and
// the request is left to the end of the process rather than released off the main thread.
std::unique_ptr<Responder> request_responder(
    const std::shared_ptr<DeliveryQueue>& queue, WebKitURISchemeRequest* request)
{
    g_object_ref(request);
    const auto finish = [queue, request](std::string answer, bool text) {
        queue->run_or_post([request, answer = std::move(answer), text]() mutable {
            finish_with_answer(request, std::move(answer), text);
            g_object_unref(request);
        });
    };
    return std::make_unique<EnvelopeResponder>([finish](std::string envelope) { finish(std::move(envelope), false); },
        [finish](std::string text) { finish(std::move(text), true); });
}

// A call on its way from the main thread through the blocking pool and back. The stream is WebKit's
// too: the pool only reads it, and the main thread releases it.
struct BodyCall {
    BodyCallHead head;
    GInputStream* body;
    std::unique_ptr<Responder> responder;
};

// Runs `work` once on the main thread, from the main loop, after what was posted there before it.
void run_on_main_thread(std::function<void()> work)
{
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) {
            (*static_cast<std::function<void()>*>(data))();
            return G_SOURCE_REMOVE;
        },
        new std::function<void()>(std::move(work)),
        [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

} // namespace

std::expected<std::string, std::string> read_whole_stream(GInputStream* stream)
{
    std::string text;
    if (stream == nullptr)
        return text;
    for (;;) {
        const std::size_t start = text.size();
        text.resize(start + READ_CHUNK);
        GError* error = nullptr;
        const gssize read = g_input_stream_read(stream, text.data() + start, READ_CHUNK, nullptr, &error);
        if (read < 0) {
            std::string message = error != nullptr ? error->message : "the request body could not be read";
            if (error != nullptr)
                g_error_free(error);
            return std::unexpected(std::move(message));
        }
        text.resize(start + static_cast<std::size_t>(read));
        if (read == 0)
            return text;
    }
}

BodyCalls::BodyCalls(boost::asio::thread_pool& blocking, std::shared_ptr<DeliveryQueue> queue, Route route,
    std::function<void()> changed)
    : m_reads(boost::asio::make_strand(blocking.get_executor()))
    , m_queue(std::move(queue))
    , m_route(std::move(route))
    , m_changed(std::move(changed))
{
}

void BodyCalls::start(WebKitURISchemeRequest* request)
{
    const char* method = webkit_uri_scheme_request_get_http_method(request);
    const char* origin = soup_message_headers_get_one(webkit_uri_scheme_request_get_http_headers(request), "Origin");
    const auto origin_text = origin != nullptr ? std::optional<std::string_view>(origin) : std::nullopt;
    if (!body_call_allowed(method != nullptr ? method : "", origin_text)) {
        GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_PERMISSION_DENIED, "not a call of the page");
        webkit_uri_scheme_request_finish_error(request, error);
        g_error_free(error);
        return;
    }
    auto responder = request_responder(m_queue, request);
    SoupMessageHeaders* request_headers = webkit_uri_scheme_request_get_http_headers(request);
    const auto header = [request_headers](const char* name) {
        const char* value = soup_message_headers_get_one(request_headers, name);
        return value != nullptr ? std::optional<std::string_view>(value) : std::nullopt;
    };
    auto head = read_body_call_head(
        webkit_uri_scheme_request_get_uri(request), header(BODY_LENGTH_HEADER), header(BODY_SPLIT_HEADER));
    if (!head) {
        responder->reject(std::move(head.error()));
        return;
    }
    read_and_route(std::move(*head), webkit_uri_scheme_request_get_http_body(request), std::move(responder));
}

void BodyCalls::read_and_route(BodyCallHead head, GInputStream* body, std::unique_ptr<Responder> responder)
{
    opened();
    auto call = std::make_shared<BodyCall>(BodyCall{ std::move(head), body, std::move(responder) });
    boost::asio::post(m_reads, [this, call] {
        std::string name = call->head.name;
        auto body = read_whole_stream(call->body);
        auto args = body ? body_call_args(std::move(call->head), std::move(*body))
                         : std::expected<nlohmann::json, std::string>(std::unexpected(std::move(body.error())));
        // Posted in reading order, which is the order the requests arrived in.
        run_on_main_thread([this, call, name = std::move(name), args = std::move(args)]() mutable {
            if (call->body != nullptr)
                g_object_unref(call->body);
            if (!args)
                call->responder->reject(std::move(args.error()));
            else
                m_route(std::move(name), std::move(*args), std::move(call->responder));
            closed();
        });
    });
}

void BodyCalls::opened()
{
    ++m_open;
    if (m_changed)
        m_changed();
}

void BodyCalls::closed()
{
    --m_open;
    if (m_changed)
        m_changed();
}

} // namespace tolvane::shell
