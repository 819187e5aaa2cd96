/*
 * Sends HTTP requests to the model server and reads the answers piece by piece. Client::send_raw
 * opens a fresh connection per request, connects, writes, reads just the head, and hands the
 * connection to a Response, which owns it from then on. Body bytes go from the socket through the
 * parser into its string, which next_piece empties; read_into and its callers build on that and
 * cap the size. Network failures come back as text in std::expected.
 */
#include "core/http_client.hpp"

#include "core/http_status.hpp"
#include "tolvane/version.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/buffer_traits.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/http/write.hpp>
#include <fmt/format.h>

#include <algorithm>

namespace tolvane::http {

namespace asio = boost::asio;
namespace beast = boost::beast;
using Clock = std::chrono::steady_clock;

namespace {

// Makes an awaited operation return its error code as the first tuple element instead of throwing
// it.
constexpr auto AS_TUPLE = asio::as_tuple(asio::use_awaitable);

std::string describe(const boost::system::error_code& error)
{
    if (error == beast::error::timeout)
        return "timed out";
    if (error == asio::error::operation_aborted)
        return "cancelled";
    return error.message();
}

beast::http::verb to_verb(Method method)
{
    switch (method) {
    case Method::Get:
        return beast::http::verb::get;
    case Method::Post:
        return beast::http::verb::post;
    case Method::Delete:
        return beast::http::verb::delete_;
    }
    // A value not handled above is sent as GET.
    return beast::http::verb::get;
}

// A text body that grows only with the bytes that arrive. Beast's string body reserves the whole length
// a head announces before a byte of it is read, so a server announcing a terabyte would make the
// parser throw out of the I/O thread; the body readers cap what they take from here.
struct ArrivingBody {
    using value_type = std::string;

    class reader {
    public:
        template <bool IsRequest, class Fields>
        reader(beast::http::header<IsRequest, Fields>&, value_type& body)
            : m_body(body)
        {
        }

        void init(const boost::optional<std::uint64_t>&, beast::error_code& error) { error = {}; }

        // Appends at the body's current end, since next_piece may or may not have emptied it. With
        // 100 bytes held and buffers of 20 and 30, the string grows to 150 and the copy starts at
        // 100. The returned size tells the parser how much was consumed.
        template <class ConstBufferSequence>
        std::size_t put(const ConstBufferSequence& buffers, beast::error_code& error)
        {
            const std::size_t size = beast::buffer_bytes(buffers);
            const std::size_t start = m_body.size();
            m_body.resize(start + size);
            asio::buffer_copy(asio::buffer(m_body.data() + start, size), buffers);
            error = {};
            return size;
        }

        void finish(beast::error_code& error) { error = {}; }

    private:
        value_type& m_body;
    };
};

} // namespace

struct Response::Connection {
    explicit Connection(asio::any_io_executor executor)
        : stream(std::move(executor))
    {
        // Model-server streams (pulls, chats) run as long as the server writes; only the caller's
        // limits end them.
        parser.body_limit(boost::none);
    }

    // Every network step is bounded by the request's overall deadline, when it has one.
    void arm()
    {
        if (deadline)
            stream.expires_at(*deadline);
        else
            stream.expires_never();
    }

    // Closes the socket as well as building the text, so a connection cannot be used again after
    // this. A step of "request to" gives "request to", the URL, then "failed: timed out".
    std::string failure(std::string_view step, const boost::system::error_code& error)
    {
        // The socket may not be connected yet, in which case shutdown reports an error that does
        // not matter here.
        beast::error_code ignored;
        stream.socket().shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
        stream.close();
        return fmt::format("{} {} failed: {}", step, url, describe(error));
    }

    beast::tcp_stream stream;
    // Must live as long as the parser: reading the head can also fetch the first body bytes, which
    // wait here for the next read.
    beast::flat_buffer buffer;
    beast::http::response_parser<ArrivingBody> parser;
    // None means no overall time limit.
    std::optional<Clock::time_point> deadline;
    std::string url;
    // Set when reading the body fails, so that a later next_piece does not go back to the network.
    bool failed = false;
};

// The constructor, moves and destructor are defined here because unique_ptr needs the complete
// Connection type to delete it.
Response::Response(std::unique_ptr<Connection> connection)
    : m_connection(std::move(connection))
{
}
Response::Response(Response&&) noexcept = default;
Response& Response::operator=(Response&&) noexcept = default;
Response::~Response()
{
    close();
}

// Needs a Response that has not been moved from, as the connection pointer is used unchecked; the
// same holds for the other accessors.
unsigned Response::status() const
{
    return m_connection->parser.get().result_int();
}
bool Response::ok() const
{
    return is_success_status(status());
}
const std::string& Response::url() const
{
    return m_connection->url;
}
std::string Response::status_text() const
{
    return http::status_text(status());
}

// Can be called repeatedly and on a moved-from Response, whose pointer is null. The parser stays,
// so the status can still be read afterwards.
void Response::close()
{
    if (m_connection && m_connection->stream.socket().is_open()) {
        beast::error_code ignored;
        m_connection->stream.socket().shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
        m_connection->stream.close();
    }
}

// Gives text, none at the end of the answer, or an error. Pieces follow the arrival of bytes, so a
// line or a UTF-8 character may be split between two of them.
asio::awaitable<std::expected<std::optional<std::string>, std::string>> Response::next_piece()
{
    Connection& connection = *m_connection;
    std::string& body = connection.parser.get().body();
    while (true) {
        if (!body.empty()) {
            std::string piece = std::move(body);
            // A moved-from string has unspecified content; the reader appends to it, so it must be
            // made empty.
            body.clear();
            co_return piece;
        }
        // Tested before the socket state: a complete answer ends normally even if the connection
        // is closed by now.
        if (connection.parser.is_done())
            co_return std::nullopt;
        if (connection.failed || !connection.stream.socket().is_open())
            co_return std::unexpected(
                fmt::format("reading the answer of {} failed: connection closed", connection.url));
        connection.arm();
        // A read may bring only framing and no body bytes, hence the loop.
        const auto [error, read]
            = co_await beast::http::async_read_some(connection.stream, connection.buffer, connection.parser, AS_TUPLE);
        if (error) {
            connection.failed = true;
            co_return std::unexpected(connection.failure("reading the answer of", error));
        }
    }
}

// Returns true when the answer ended within the limit, false when it was cut. With a limit of 10,
// 7 bytes held and a piece of 5, 3 bytes are appended and the connection is closed; a piece of 3
// fits exactly and reading goes on. `body` must not exceed the limit on entry, or the subtraction
// wraps around.
asio::awaitable<std::expected<bool, std::string>> Response::read_into(std::string& body, std::size_t max_bytes)
{
    while (true) {
        auto piece = co_await next_piece();
        if (!piece)
            co_return std::unexpected(std::move(piece.error()));
        if (!*piece)
            co_return true;
        if ((*piece)->size() > max_bytes - body.size()) {
            body.append(**piece, 0, max_bytes - body.size());
            close();
            co_return false;
        }
        body += **piece;
    }
}

// An answer over the limit is an error here, and the part already read is discarded.
asio::awaitable<std::expected<std::string, std::string>> Response::read_all(
    std::size_t max_bytes, std::string_view answer)
{
    std::string body;
    const auto ended = co_await read_into(body, max_bytes);
    if (!ended)
        co_return std::unexpected(ended.error());
    if (!*ended)
        co_return std::unexpected(too_large_text(answer, max_bytes));
    co_return body;
}

asio::awaitable<std::expected<std::string, std::string>> Response::read_error_body()
{
    std::string body;
    const auto ended = co_await read_into(body, MAX_ERROR_BODY_BYTES);
    // Only a failed read counts; a body cut at the limit is returned as it is.
    if (!ended)
        co_return std::unexpected(ended.error());
    co_return body;
}

std::string too_large_text(std::string_view answer, std::size_t max_bytes)
{
    // The shift gives whole MiB, rounded down: 67,108,864 becomes 64.
    return fmt::format("{} too large: more than {} MiB from the model server", answer, max_bytes >> 20);
}

Client::Client(asio::any_io_executor executor, Limits limits, ModelServerAddress server)
    : m_executor(std::move(executor))
    , m_limits(limits)
    , m_server(std::move(server))
{
}

std::string Client::url(std::string_view path) const
{
    return m_server.base_url() + std::string(path);
}

asio::awaitable<std::expected<Response, std::string>> Client::send(Method method, std::string path)
{
    co_return co_await send_raw(method, std::move(path), std::nullopt);
}

asio::awaitable<std::expected<Response, std::string>> Client::send(Method method, std::string path, nlohmann::json body)
{
    co_return co_await send_raw(method, std::move(path), to_wire_json(body));
}

asio::awaitable<std::expected<Response, std::string>> Client::send_raw(
    Method method, std::string path, std::optional<std::string> body)
{
    auto connection = std::make_unique<Response::Connection>(m_executor);
    connection->url = url(path);
    // Both limits count from this moment, so time spent on the name lookup is taken from them too.
    const Clock::time_point start = Clock::now();
    if (m_limits.total)
        connection->deadline = start + *m_limits.total;

    asio::ip::tcp::resolver resolver(m_executor);
    const auto [resolve_error, endpoints]
        = co_await resolver.async_resolve(m_server.host, std::to_string(m_server.port), AS_TUPLE);
    if (resolve_error)
        co_return std::unexpected(connection->failure("request to", resolve_error));

    // The earlier of the two limits wins: 30 s in total and 5 s to connect give 5 s, while 3 s in
    // total gives 3 s. With neither set, connecting has no limit.
    std::optional<Clock::time_point> connect_deadline = connection->deadline;
    if (m_limits.connect)
        connect_deadline = std::min(connect_deadline.value_or(Clock::time_point::max()), start + *m_limits.connect);
    if (connect_deadline)
        connection->stream.expires_at(*connect_deadline);
    else
        connection->stream.expires_never();
    const auto [connect_error, endpoint] = co_await connection->stream.async_connect(endpoints, AS_TUPLE);
    if (connect_error)
        co_return std::unexpected(connection->failure("request to", connect_error));

    beast::http::request<beast::http::string_body> request(to_verb(method), path, 11);
    request.set(beast::http::field::host, m_server.host + ":" + std::to_string(m_server.port));
    request.set(beast::http::field::user_agent, std::string("TolvaneLocal/") + APP_VERSION);
    request.set(beast::http::field::accept, "*/*");
    // Asks the server to close after the answer, as each request has its own connection.
    request.keep_alive(false);
    if (body) {
        request.set(beast::http::field::content_type, "application/json");
        request.body() = std::move(*body);
    }
    // Derives the length header from the body, so it must come after the body is set.
    request.prepare_payload();

    // Replaces the connect deadline, which would otherwise cut off the write and the wait for the
    // answer.
    connection->arm();
    const auto [write_error, written] = co_await beast::http::async_write(connection->stream, request, AS_TUPLE);
    if (write_error)
        co_return std::unexpected(connection->failure("request to", write_error));

    connection->arm();
    const auto [head_error, head_read]
        = co_await beast::http::async_read_header(connection->stream, connection->buffer, connection->parser, AS_TUPLE);
    if (head_error)
        co_return std::unexpected(connection->failure("request to", head_error));
    // Only the head has been read. An HTTP error status is still a success here, so the caller has
    // to test ok().
    co_return Response(std::move(connection));
}

std::expected<nlohmann::json, std::string> decode_json_body(const std::string& body, std::string_view url)
{
    try {
        // The parser throws on malformed text; the catch turns that into an error value naming the
        // URL.
        return nlohmann::json::parse(body);
    } catch (const nlohmann::json::parse_error& error) {
        return std::unexpected(fmt::format("decoding the answer of {} failed: {}", url, error.what()));
    }
}

std::string to_wire_json(const nlohmann::json& value)
{
    // Compact output with non-ASCII characters kept as UTF-8. Invalid bytes become the replacement
    // character, where the default handler would throw.
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

} // namespace tolvane::http
