#pragma once

#include "support/loopback_server.hpp"

#include <cstddef>
#include <map>
#include <mutex>
#include <optional>
#include <string>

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
// paths and closes each connection after its answer. Unknown paths get 404.
class LoopbackHttpServer {
public:
    LoopbackHttpServer();

    void serve(const std::string& path, CannedResponse response);
    std::string url(const std::string& path) const;
    int requests_for(const std::string& path) const;

private:
    void answer(int connection, const std::string& request);

    mutable std::mutex m_mutex;
    std::map<std::string, CannedResponse> m_routes;
    std::map<std::string, int> m_requests;
    // Declared last so that it stops, and its handlers finish, before the tables above go away.
    LoopbackServer m_server;
};

} // namespace tolvane::test
