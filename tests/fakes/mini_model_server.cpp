// A minimal stand-in for the model server, for process tests: `mini_model_server --port P` (0 picks a
// free port) listens on 127.0.0.1, prints "listening <port>" as its first line, and answers every
// request until it is killed: "GET /" with "Ollama is running", anything else with an empty model
// list. MINI_MODEL_SERVER_STATUS=500 makes every answer a server error instead.
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

void answer(int client, bool failing)
{
    std::string request;
    char buffer[1024];
    while (request.find("\r\n\r\n") == std::string::npos && request.size() < 65536) {
        const ssize_t count = ::recv(client, buffer, sizeof buffer, 0);
        if (count <= 0)
            return;
        request.append(buffer, static_cast<std::size_t>(count));
    }
    const bool root = request.starts_with("GET / ");
    const std::string body = failing ? "{\"error\":\"internal\"}" : root ? "Ollama is running" : "{\"models\":[]}";
    const std::string head = std::string(failing ? "HTTP/1.1 500 Internal Server Error" : "HTTP/1.1 200 OK")
        + "\r\nContent-Type: " + (root && !failing ? "text/plain" : "application/json")
        + "\r\nContent-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n";
    const std::string reply = head + body;
    (void)::send(client, reply.data(), reply.size(), MSG_NOSIGNAL);
}

} // namespace

int main(int argc, char** argv)
{
    int port = -1;
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "--port") == 0)
            port = std::atoi(argv[i + 1]);
    }
    if (port < 0 || port > 65535) {
        std::fprintf(stderr, "usage: mini_model_server --port P\n");
        return 2;
    }
    const char* status = std::getenv("MINI_MODEL_SERVER_STATUS");
    const bool failing = status != nullptr && std::strcmp(status, "500") == 0;
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int yes = 1;
    ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(listener, 16) != 0) {
        std::perror("mini_model_server");
        return 1;
    }
    socklen_t size = sizeof address;
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size);
    std::printf("listening %u\n", static_cast<unsigned>(ntohs(address.sin_port)));
    std::fflush(stdout);
    while (true) {
        const int client = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0)
            continue;
        answer(client, failing);
        ::close(client);
    }
}
