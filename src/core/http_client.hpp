#pragma once

#include "core/model_server_address.hpp"

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include <chrono>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace tolvane::http {

// Time limits of one request. `connect` bounds the TCP connect; `total` bounds the
// whole request from its start to the last byte of the body. An absent limit waits as long as the
// peer takes.
struct Limits {
    std::optional<std::chrono::milliseconds> connect;
    std::optional<std::chrono::milliseconds> total;
};

enum class Method { Get, Post, Delete };

// A response whose head has arrived; its body is read after it, piece by piece or whole up to a cap.
// Owns the connection: dropping or closing the response closes the socket at once, which is how a
// caller abandons a stream (the peer sees the connection end). Used by one coroutine at a time.
class Response {
public:
    Response(Response&&) noexcept;
    Response& operator=(Response&&) noexcept;
    ~Response();

    unsigned status() const;
    bool ok() const;
    // "404 Not Found": the status as error texts print it.
    std::string status_text() const;
    // The URL that was asked, for error texts.
    const std::string& url() const;

    // The next piece of the body as it arrives, or nothing once the body has ended; an error text when
    // the body cannot be read further (broken connection, cut body, time limit).
    boost::asio::awaitable<std::expected<std::optional<std::string>, std::string>> next_piece();
    // The whole remaining body when it ends within `max_bytes` (a whole number of MiB). A longer body is
    // not read on, since that would only grow memory for as long as the server writes: the connection
    // is closed and the error is `too_large_text(answer, max_bytes)`.
    boost::asio::awaitable<std::expected<std::string, std::string>> read_all(
        std::size_t max_bytes, std::string_view answer);
    // The start of a failure answer's body, which is only searched for the server's message: at most
    // MAX_ERROR_BODY_BYTES, after which the rest is left unread and the connection closed.
    boost::asio::awaitable<std::expected<std::string, std::string>> read_error_body();

    void close();

    // Far more than any error message a server writes.
    static constexpr std::size_t MAX_ERROR_BODY_BYTES = std::size_t{ 64 } << 10;

    struct Connection;
    explicit Response(std::unique_ptr<Connection> connection);

private:
    // Appends the body to `body` until it ends (true) or would pass `max_bytes` (false, `body` then
    // holds exactly its first `max_bytes`).
    boost::asio::awaitable<std::expected<bool, std::string>> read_into(std::string& body, std::size_t max_bytes);

    std::unique_ptr<Connection> m_connection;
};

// "Model list too large: more than 8 MiB from the model server".
std::string too_large_text(std::string_view answer, std::size_t max_bytes);

// The program's HTTP/1.1 client for the local model server: one request per client, a fresh
// connection per request (never kept for a later one), JSON bodies written compactly with sorted keys.
// Cancellation: a coroutine that races `send`, `next_piece` or `read_all` against another awaitable
// (awaitable_operators `||`) and loses has its socket operation cancelled, and the socket closes as the
// request unwinds. Any thread may build a client; each request runs on the executor it was given.
class Client {
public:
    explicit Client(
        boost::asio::any_io_executor executor, Limits limits = {}, ModelServerAddress server = model_server_address());

    // Sends the request and waits for the response head. The error text names the URL and the cause.
    boost::asio::awaitable<std::expected<Response, std::string>> send(Method method, std::string path);
    boost::asio::awaitable<std::expected<Response, std::string>> send(
        Method method, std::string path, nlohmann::json body);

    // "http://host:port" + path.
    std::string url(std::string_view path) const;

private:
    boost::asio::awaitable<std::expected<Response, std::string>> send_raw(
        Method method, std::string path, std::optional<std::string> body);

    boost::asio::any_io_executor m_executor;
    Limits m_limits;
    ModelServerAddress m_server;
};

// Parses a whole response body as exactly one JSON value; the error text names the URL and the
// parser's message.
std::expected<nlohmann::json, std::string> decode_json_body(const std::string& body, std::string_view url);

// A JSON value as the wire wants it: compact, object members in ascending key order, invalid UTF-8 in
// texts replaced rather than thrown on.
std::string to_wire_json(const nlohmann::json& value);

} // namespace tolvane::http
