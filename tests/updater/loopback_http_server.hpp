#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace tolvane::test {

// One canned answer of the loopback server.
struct CannedResponse {
    int status = 200;
    std::string body;
    // When set, the Content-Length announced instead of the body's size; a larger value makes the
    // server close the connection in the middle of the body.
    std::optional<std::size_t> announced_length;
};

// A minimal HTTP/1.1 server on 127.0.0.1 for updater tests: answers GET requests from a table of
// paths, one connection at a time, and closes each connection after its answer. Unknown paths get
// 404. It runs on its own thread from construction until destruction.
class LoopbackHttpServer {
public:
    LoopbackHttpServer();
    ~LoopbackHttpServer();
    LoopbackHttpServer(const LoopbackHttpServer&) = delete;
    LoopbackHttpServer& operator=(const LoopbackHttpServer&) = delete;

    void serve(const std::string& path, CannedResponse response);
    std::string url(const std::string& path) const;
    int requests_for(const std::string& path) const;

private:
    void run();
    void answer(int connection);

    int m_listener = -1;
    int m_wake[2] = { -1, -1 };
    std::uint16_t m_port = 0;
    mutable std::mutex m_mutex;
    std::map<std::string, CannedResponse> m_routes;
    std::map<std::string, int> m_requests;
    std::thread m_thread;
};

} // namespace tolvane::test
