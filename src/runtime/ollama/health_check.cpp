#include "runtime/ollama/health_check.hpp"

#include "core/model_server_address.hpp"
#include "platform/tcp_connection.hpp"

#include <array>
#include <chrono>
#include <string>

namespace tolvane::ollama {
namespace {

using namespace std::chrono_literals;

constexpr std::string_view QUICK_REQUEST = "GET /api/tags HTTP/1.1\r\nHost: localhost\r\n\r\n";
constexpr std::string_view FULL_REQUEST = "GET /api/tags HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n\r\n";
constexpr std::size_t FULL_READ_PIECE = 4096;
constexpr std::size_t FULL_READ_LIMIT = 131'072;

std::expected<platform::TcpConnection, std::string> connect_to_server(platform::TcpLimits limits)
{
    const ModelServerAddress address = model_server_address();
    return platform::TcpConnection::open(address.host, address.port, limits);
}

// Decodes `bytes` as UTF-8 and replaces every invalid sequence with U+FFFD.
std::string utf8_with_replacements(std::string_view bytes)
{
    std::string text;
    text.reserve(bytes.size());
    std::size_t at = 0;
    while (at < bytes.size()) {
        const auto lead = static_cast<unsigned char>(bytes[at]);
        std::size_t length = lead < 0x80 ? 1
            : (lead >> 5) == 0x6         ? 2
            : (lead >> 4) == 0xE         ? 3
            : (lead >> 3) == 0x1E        ? 4
                                         : 0;
        bool valid = length != 0 && at + length <= bytes.size();
        for (std::size_t i = 1; valid && i < length; ++i)
            valid = (static_cast<unsigned char>(bytes[at + i]) & 0xC0) == 0x80;
        if (valid && length > 1) {
            std::uint32_t code = lead & (0xFF >> (length + 1));
            for (std::size_t i = 1; i < length; ++i)
                code = (code << 6) | (static_cast<unsigned char>(bytes[at + i]) & 0x3F);
            const std::uint32_t smallest[] = { 0, 0, 0x80, 0x800, 0x10000 };
            valid = code >= smallest[length] && code <= 0x10FFFF && (code < 0xD800 || code > 0xDFFF);
        }
        if (valid) {
            text.append(bytes.substr(at, length));
            at += length;
        } else {
            text.append("\xEF\xBF\xBD");
            ++at;
        }
    }
    return text;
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
    while (reply.size() <= FULL_READ_LIMIT) {
        const auto count = connection->receive(piece.data(), piece.size());
        if (!count || *count == 0)
            break;
        reply.append(piece.data(), *count);
    }
    return is_healthy_tags_reply(reply);
}

bool is_healthy_tags_reply(std::string_view reply)
{
    const std::string text = utf8_with_replacements(reply);
    const auto line_feed = text.find('\n');
    std::string_view first_line = std::string_view(text).substr(0, line_feed);
    if (line_feed != std::string::npos && first_line.ends_with('\r'))
        first_line.remove_suffix(1);
    return first_line.size() >= 5 && first_line.starts_with("HTTP/")
        && first_line.find(" 200") != std::string_view::npos && text.find("\"models\"") != std::string::npos;
}

} // namespace tolvane::ollama
