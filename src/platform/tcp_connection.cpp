/*
 * Opens a TCP connection under a deadline, then exchanges raw bytes over it with blocking calls.
 * The connect runs in non-blocking mode so that poll can bound the wait; open then clears that
 * mode and hands the send and receive limits to the kernel. Failures come back as text built from
 * the error number. The descriptor has one owner at a time: a move leaves -1 behind, and
 * destruction and move assignment close just what is still held.
 */
#include "platform/tcp_connection.hpp"

#include "platform/file_io.hpp"

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <utility>

namespace tolvane::platform {
namespace {

using Clock = std::chrono::steady_clock;

std::string system_text(int error)
{
    return os_error_text(error);
}

// Splits the limit into whole seconds and the rest in microseconds: 1500 ms gives 1 s and 500000
// us. A limit of 0 gives a zero timeval, which the socket options take as no time limit.
timeval to_timeval(std::chrono::milliseconds limit)
{
    timeval value{};
    value.tv_sec = static_cast<time_t>(limit.count() / 1000);
    value.tv_usec = static_cast<suseconds_t>((limit.count() % 1000) * 1000);
    return value;
}

// Waits until the non-blocking connect of `fd` has finished or `deadline` has passed.
int finish_connect(int fd, Clock::time_point deadline)
{
    while (true) {
        // The cast cuts off fractions, so with under one millisecond left the count is 0 and the
        // wait ends as timed out. A value of 0 or less never reaches poll, where a negative
        // timeout would wait without end.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0)
            return ETIMEDOUT;
        pollfd entry{ fd, POLLOUT, 0 };
        const int ready = ::poll(&entry, 1, static_cast<int>(left.count()));
        // An interrupted wait starts over with the time left to the same deadline, so repeated
        // signals do not lengthen it.
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready < 0)
            return errno;
        if (ready == 0)
            return ETIMEDOUT;
        // poll reports a failed connect as ready too, so readiness alone proves nothing. SO_ERROR
        // holds the outcome: 0 when connected, else the error number.
        int error = 0;
        socklen_t size = sizeof error;
        if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0)
            return errno;
        return error;
    }
}

} // namespace

std::expected<TcpConnection, std::string> TcpConnection::open(
    const std::string& host, std::uint16_t port, TcpLimits limits)
{
    // Taken before the name lookup, so time spent there shortens what finish_connect may still
    // wait.
    const auto deadline = Clock::now() + limits.connect;
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo* found = nullptr;
    const int lookup = ::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found);
    if (lookup != 0)
        return std::unexpected(std::string(::gai_strerror(lookup)));
    const int fd = ::socket(found->ai_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        // Saved first, because freeing the address list may change errno.
        const int error = errno;
        ::freeaddrinfo(found);
        return std::unexpected(system_text(error));
    }
    // Owns the descriptor from here on, so each later error return closes it.
    TcpConnection connection(fd);
    int error = 0;
    if (::connect(fd, found->ai_addr, found->ai_addrlen) != 0)
        error = errno == EINPROGRESS ? finish_connect(fd, deadline) : errno;
    ::freeaddrinfo(found);
    if (error != 0)
        return std::unexpected(system_text(error));

    // Back to blocking mode: the send and receive limits below now bound every later call.
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    const timeval send_limit = to_timeval(limits.send);
    const timeval receive_limit = to_timeval(limits.receive);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &send_limit, sizeof send_limit);
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &receive_limit, sizeof receive_limit);
    // Moved into the result, which leaves -1 in the local object, so its destructor does not close
    // the returned descriptor.
    return connection;
}

TcpConnection::TcpConnection(TcpConnection&& other) noexcept
    : m_fd(std::exchange(other.m_fd, -1))
{
}

TcpConnection& TcpConnection::operator=(TcpConnection&& other) noexcept
{
    // Without this check, assigning an object to itself would close its descriptor and then keep
    // the dead number.
    if (this != &other) {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = std::exchange(other.m_fd, -1);
    }
    return *this;
}

TcpConnection::~TcpConnection()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

std::expected<void, std::string> TcpConnection::send_all(std::string_view bytes)
{
    while (!bytes.empty()) {
        const ssize_t sent = ::send(m_fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR)
            continue;
        if (sent < 0)
            return std::unexpected(system_text(errno));
        // The kernel may take part of the bytes: with 4 of 10 sent, the loop goes on with the last
        // 6. The send limit applies to each such call, not to the whole text.
        bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
    return {};
}

std::expected<std::size_t, std::string> TcpConnection::receive(char* buffer, std::size_t capacity)
{
    while (true) {
        const ssize_t count = ::recv(m_fd, buffer, capacity, 0);
        if (count >= 0)
            return static_cast<std::size_t>(count);
        if (errno != EINTR)
            return std::unexpected(system_text(errno));
    }
}

} // namespace tolvane::platform
