#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace tolvane::test {

// A scriptable TCP listener on 127.0.0.1 for raw probes, downloads and canned HTTP answers. Each accepted
// connection runs on its own thread: the listener reads the request head (up to the blank line, or
// until the peer stops sending), records it, and hands the socket to the handler; the socket is
// closed when the handler returns. The destructor wakes handlers that wait for the end and joins.
class LoopbackServer {
public:
    using Handler = std::function<void(int fd, const std::string& request)>;

    explicit LoopbackServer(Handler handler);
    ~LoopbackServer();
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    std::uint16_t port() const { return m_port; }
    // "127.0.0.1:<port>", the form of TOLVANE_MODEL_SERVER.
    std::string address() const;
    std::vector<std::string> requests() const;

    // For handlers: blocks until the server is being destroyed.
    void wait_until_stopped();
    // For handlers: writes all of `bytes`.
    static void write_all(int fd, std::string_view bytes);

private:
    void accept_loop();

    Handler m_handler;
    int m_listener = -1;
    std::uint16_t m_port = 0;
    mutable std::mutex m_mutex;
    std::condition_variable m_stopped_changed;
    bool m_stopped = false;
    std::vector<std::string> m_requests;
    std::vector<int> m_clients;
    std::vector<std::thread> m_workers;
    std::thread m_acceptor;
};

// A loopback port on which nothing listens (bound once, then released).
std::uint16_t unused_port();

// An HTTP/1.1 answer with a Content-Length and "Connection: close".
std::string http_response(
    int status, std::string_view reason, std::string_view body, std::string_view content_type = "application/json");

} // namespace tolvane::test
