/*
 * Probes the model server with hand-written HTTP requests over a bare TCP connection. Both probes
 * connect through one helper, which asks for the server address on each call, and differ in how
 * much of the answer they look at. The quick one stops after its first receive; the full one
 * collects the reply and hands it to a separate check that works on bytes alone and needs no
 * network.
 */
#include "runtime/ollama/health_check.hpp"

#include "core/model_server_address.hpp"
#include "core/unicode_text.hpp"
#include "platform/tcp_connection.hpp"

#include <array>
#include <chrono>
#include <string>

namespace tolvane::ollama {
namespace {

using namespace std::chrono_literals;

constexpr std::string_view QUICK_REQUEST = "GET /api/tags HTTP/1.1\r\nHost: localhost\r\n\r\n";
// Asking the server to close after its answer lets the read loop end on a zero-byte receive
// instead of waiting out the receive limit.
constexpr std::string_view FULL_REQUEST = "GET /api/tags HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n\r\n";
constexpr std::size_t FULL_READ_PIECE = 4096;
constexpr std::size_t FULL_READ_LIMIT = 131'072;

std::expected<platform::TcpConnection, std::string> connect_to_server(platform::TcpLimits limits)
{
    const ModelServerAddress address = model_server_address();
    return platform::TcpConnection::open(address.host, address.port, limits);
}

} // namespace

bool ollama_health_check()
{
    auto connection = connect_to_server({ 300ms, 200ms, 1000ms });
    if (!connection)
        return false;
    // A send that fails still leaves the receive to decide: a server that answered and closed early
    // has still answered.
    (void)connection->send_all(QUICK_REQUEST);
    std::array<char, 32> buffer{};
    return connection->receive(buffer.data(), buffer.size()).has_value();
}

bool ollama_full_health_check()
{
    auto connection = connect_to_server({ 500ms, 1000ms, 2000ms });
    if (!connection || !connection->send_all(FULL_REQUEST))
        return false;
    std::string reply;
    std::array<char, FULL_READ_PIECE> piece{};
    // The size is tested before a read, so a reply of exactly 131,072 bytes still gets one more
    // piece of up to 4096.
    while (reply.size() <= FULL_READ_LIMIT) {
        const auto count = connection->receive(piece.data(), piece.size());
        // A failed receive ends the loop just as the end of the stream does, and what arrived
        // before it is still judged.
        if (!count || *count == 0)
            break;
        reply.append(piece.data(), *count);
    }
    return is_healthy_tags_reply(reply);
}

bool is_healthy_tags_reply(std::string_view reply)
{
    const std::string text = unicode::decode_utf8_lossy(reply);
    const auto line_feed = text.find('\n');
    std::string_view first_line = std::string_view(text).substr(0, line_feed);
    if (line_feed != std::string::npos && first_line.ends_with('\r'))
        first_line.remove_suffix(1);
    // "HTTP/1.1 200 OK" passes and "HTTP/1.1 404 Not Found" does not; "models" is searched in the
    // whole text, headers included.
    return first_line.size() >= 5 && first_line.starts_with("HTTP/")
        && first_line.find(" 200") != std::string_view::npos && text.find("\"models\"") != std::string::npos;
}

} // namespace tolvane::ollama
