#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace tolvane::platform {

// Time limits of one short TCP exchange.
struct TcpLimits {
    std::chrono::milliseconds connect;
    std::chrono::milliseconds send;
    std::chrono::milliseconds receive;
};

// A blocking TCP connection for short raw exchanges (the model server probes). Connecting waits at
// most the connect limit; every later send and receive waits at most its own limit. Writing to a
// peer that has gone never raises SIGPIPE. Owned by one caller on one thread; closed when destroyed.
class TcpConnection {
public:
    // Connects to `host` (a numeric address or a name) and `port`.
    static std::expected<TcpConnection, std::string> open(
        const std::string& host, std::uint16_t port, TcpLimits limits);

    TcpConnection(TcpConnection&& other) noexcept;
    TcpConnection& operator=(TcpConnection&& other) noexcept;
    TcpConnection(const TcpConnection&) = delete;
    TcpConnection& operator=(const TcpConnection&) = delete;
    ~TcpConnection();

    // Sends every byte of `bytes`; the error is the system's description.
    std::expected<void, std::string> send_all(std::string_view bytes);

    // Receives once into `buffer`: the count of bytes (0 when the peer closed), or the system's
    // description of the failure (the receive limit passing included).
    std::expected<std::size_t, std::string> receive(char* buffer, std::size_t capacity);

private:
    explicit TcpConnection(int fd)
        : m_fd(fd)
    {
    }
    int m_fd = -1;
};

} // namespace tolvane::platform
