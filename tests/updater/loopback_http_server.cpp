/*
 * Answers requests from a table that the test fills through serve(). LoopbackServer calls answer()
 * on a separate thread for each connection, so m_mutex guards both the routes and the request
 * counts. A later serve() for the same path replaces the earlier answer.
 */
#include "loopback_http_server.hpp"

namespace tolvane::test {

LoopbackHttpServer::LoopbackHttpServer()
    : m_server([this](int connection, const std::string& request) { answer(connection, request); })
{
}

void LoopbackHttpServer::serve(const std::string& path, CannedResponse response)
{
    std::lock_guard lock(m_mutex);
    m_routes[path] = std::move(response);
}

std::string LoopbackHttpServer::url(const std::string& path) const
{
    return "http://" + m_server.address() + path;
}

int LoopbackHttpServer::requests_for(const std::string& path) const
{
    std::lock_guard lock(m_mutex);
    auto found = m_requests.find(path);
    return found == m_requests.end() ? 0 : found->second;
}

void LoopbackHttpServer::answer(int connection, const std::string& request)
{
    // A peer that stopped before the blank line gets no answer and is not counted.
    if (request.find("\r\n\r\n") == std::string::npos)
        return;
    const auto first_space = request.find(' ');
    const auto second_space = request.find(' ', first_space + 1);
    // For "GET /x HTTP/1.1" the spaces are at 3 and 6, so substr(4, 2) gives "/x".
    const std::string path = request.substr(first_space + 1, second_space - first_space - 1);

    CannedResponse response{ 404, "not found", std::nullopt };
    {
        // The response is copied so that the lock is not held during the socket writes.
        std::lock_guard lock(m_mutex);
        ++m_requests[path];
        if (auto found = m_routes.find(path); found != m_routes.end())
            response = found->second;
    }
    const std::size_t length = response.announced_length.value_or(response.body.size());
    LoopbackServer::write_all(connection,
        "HTTP/1.1 " + std::to_string(response.status) + " Canned\r\nContent-Length: " + std::to_string(length)
            + "\r\nConnection: close\r\n\r\n");
    LoopbackServer::write_all(connection, response.body);
}

} // namespace tolvane::test
