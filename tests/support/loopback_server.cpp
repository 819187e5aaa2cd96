/*
 * Serves a test's handler over TCP on 127.0.0.1. One thread accepts connections and starts a
 * worker for each, which reads the request head, records it and hands the socket to the handler.
 * m_mutex guards the client list, the recorded requests and the stop flag. The destructor sets the
 * flag and shuts the sockets down to wake blocked threads, then joins the acceptor before the
 * workers, so that no worker is added during the joins.
 */
#include "support/loopback_server.hpp"

#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <stdexcept>

namespace tolvane::test {

LoopbackServer::LoopbackServer(Handler handler)
    : m_handler(std::move(handler))
{
    m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    // The port is still zero here, so bind picks a free one and getsockname reads it back.
    if (m_listener < 0 || ::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0
        || ::listen(m_listener, 64) != 0
        || ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &size) != 0)
        throw std::runtime_error("loopback listener failed");
    m_port = ntohs(address.sin_port);
    m_acceptor = std::thread([this] { accept_loop(); });
}

LoopbackServer::~LoopbackServer()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopped = true;
        // Only shut down, not closed: the worker still owns the descriptor and closes it itself.
        for (const int client : m_clients)
            ::shutdown(client, SHUT_RDWR);
    }
    m_stopped_changed.notify_all();
    ::shutdown(m_listener, SHUT_RDWR);
    m_acceptor.join();
    for (std::thread& worker : m_workers)
        worker.join();
    ::close(m_listener);
}

std::string LoopbackServer::address() const
{
    return "127.0.0.1:" + std::to_string(m_port);
}

std::vector<std::string> LoopbackServer::requests() const
{
    std::lock_guard lock(m_mutex);
    return m_requests;
}

void LoopbackServer::wait_until_stopped()
{
    std::unique_lock lock(m_mutex);
    m_stopped_changed.wait(lock, [this] { return m_stopped; });
}

void LoopbackServer::write_all(int fd, std::string_view bytes)
{
    while (!bytes.empty()) {
        // MSG_NOSIGNAL turns a vanished peer into an error return, where SIGPIPE would end the
        // test process.
        const ssize_t sent = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (sent <= 0)
            return;
        bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
}

void LoopbackServer::accept_loop()
{
    while (true) {
        const int client = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
        // Taken after accept4, which may block for long. A client is then either listed before the
        // stop or closed here.
        std::lock_guard lock(m_mutex);
        if (m_stopped) {
            if (client >= 0)
                ::close(client);
            return;
        }
        if (client < 0)
            continue;
        m_clients.push_back(client);
        m_workers.emplace_back([this, client] {
            // The probe sends its whole request at once; a short limit ends the read for peers that
            // send nothing.
            const timeval limit{ 0, 300'000 };
            ::setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
            std::string request;
            char buffer[4096];
            // The size is checked before each read, so a request can reach 65535 + 4096 = 69631
            // bytes.
            while (request.find("\r\n\r\n") == std::string::npos && request.size() < 65536) {
                const ssize_t count = ::recv(client, buffer, sizeof buffer, 0);
                if (count <= 0)
                    break;
                request.append(buffer, static_cast<std::size_t>(count));
            }
            // A zero timeout means no limit, so the handler's own reads may block.
            const timeval none{ 0, 0 };
            ::setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, &none, sizeof none);
            {
                std::lock_guard record(m_mutex);
                m_requests.push_back(request);
            }
            // Called without the lock, so a handler can use requests() or wait_until_stopped().
            m_handler(client, request);
            std::lock_guard forget(m_mutex);
            // Forgotten before it is closed, under one lock, so the destructor cannot shut down a
            // reused descriptor number.
            std::erase(m_clients, client);
            ::close(client);
        });
    }
}

std::uint16_t unused_port()
{
    // The listener closes on return, which leaves the port without a server.
    LoopbackServer probe([](int, const std::string&) {});
    return probe.port();
}

std::string http_response(int status, std::string_view reason, std::string_view body, std::string_view content_type)
{
    return "HTTP/1.1 " + std::to_string(status) + " " + std::string(reason)
        + "\r\nContent-Type: " + std::string(content_type) + "\r\nContent-Length: " + std::to_string(body.size())
        + "\r\nConnection: close\r\n\r\n" + std::string(body);
}

} // namespace tolvane::test
