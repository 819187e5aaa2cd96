// Latency of the raw model-server probes: against a live loopback server that answers like the model
// server, against a port where nothing listens, and against a listener that never answers.
// Usage: probe_latency_bench [rounds]   (default 500)
#include "runtime/ollama/health_check.hpp"

#include <fmt/format.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// A loopback listener on an ephemeral port; `answer` decides whether each connection gets the
// reply of "/api/tags" or nothing at all.
class Listener {
public:
    // With the port left at zero, `bind` lets the kernel choose a free one and `getsockname` reads
    // it back. The socket listens before the thread starts, so a client may connect as soon as the
    // constructor returns; the kernel queues it until `serve` accepts.
    explicit Listener(bool answer)
        : m_answer(answer)
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        ::bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(m_fd, 128);
        ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &size);
        m_port = ntohs(address.sin_port);
        m_thread = std::thread([this] { serve(); });
    }
    ~Listener()
    {
        // The order matters: the flag is set first, then the shutdown wakes a blocked `accept4`
        // with an error, and the loop sees the flag and ends. The descriptor is closed only after
        // the join, so the thread cannot use a number that has been given to something else.
        m_stop = true;
        ::shutdown(m_fd, SHUT_RDWR);
        m_thread.join();
        ::close(m_fd);
    }
    std::uint16_t port() const { return m_port; }

private:
    void serve()
    {
        const std::string body = R"({"models":[]})";
        const std::string reply = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: "
            + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
        // Connections of a silent listener stay open here until shutdown. Closing one would end
        // the client's wait at once, which is not the case being measured.
        std::vector<int> held;
        while (!m_stop) {
            const int client = ::accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC);
            // Shutdown ends up here, and so does a passing error; the loop condition tells them
            // apart.
            if (client < 0)
                continue;
            if (!m_answer) {
                held.push_back(client);
                continue;
            }
            // The request is read once and its content ignored, so each path gets the same reply.
            // MSG_NOSIGNAL keeps a client that has already hung up from killing the process with
            // SIGPIPE.
            char buffer[1024];
            (void)::recv(client, buffer, sizeof buffer, 0);
            (void)::send(client, reply.data(), reply.size(), MSG_NOSIGNAL);
            ::close(client);
        }
        for (const int client : held)
            ::close(client);
    }

    bool m_answer;
    int m_fd = -1;
    std::uint16_t m_port = 0;
    // Atomic because the destroying thread writes it while `serve` reads it.
    std::atomic<bool> m_stop{ false };
    std::thread m_thread;
};

// Gets a free port from the kernel without ever listening on it, then releases it, so a connection
// there is refused instead of left waiting.
std::uint16_t dead_port()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
    ::close(fd);
    return ntohs(address.sin_port);
}

// `probe` takes no arguments, so the port is passed through the environment variable, which is
// process-wide; measurements must run one after another. `rounds` must be at least 1, as the
// figures index into the samples.
void measure(const std::string& name, std::uint16_t port, int rounds, const std::function<bool()>& probe)
{
    ::setenv("TOLVANE_MODEL_SERVER", ("127.0.0.1:" + std::to_string(port)).c_str(), 1);
    std::vector<double> micros;
    int positive = 0;
    for (int i = 0; i < rounds; ++i) {
        const auto start = Clock::now();
        // The answer is only counted, not checked. The "true" column shows whether the probe said
        // what the scenario calls for.
        positive += probe() ? 1 : 0;
        micros.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
    }
    std::sort(micros.begin(), micros.end());
    double sum = 0;
    for (const double value : micros)
        sum += value;
    // The index is cut down to a whole number: with 500 rounds p99 is sample 494 of 0 to 499. With
    // 2 rounds both p50 and p99 give the faster sample, and only the maximum shows the slower.
    auto at = [&](double share) {
        return micros[static_cast<std::size_t>(share * static_cast<double>(micros.size() - 1))];
    };
    fmt::print("{:<34} rounds {:>4}  true {:>4}  mean {:>9.1f} us  p50 {:>9.1f} us  p99 {:>9.1f} us  max {:>9.1f} us\n",
        name, rounds, positive, sum / static_cast<double>(rounds), at(0.5), at(0.99), micros.back());
}

} // namespace

int main(int argc, char** argv)
{
    // `atoi` gives 0 for text that is not a number, which becomes one round.
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 500;
    {
        // The block ends the live listener, thread included, before the dead port is picked.
        Listener live(true);
        measure("quick probe, live server", live.port(), rounds, tolvane::ollama::ollama_health_check);
        measure("full health check, live server", live.port(), rounds, tolvane::ollama::ollama_full_health_check);
    }
    const auto dead = dead_port();
    measure("quick probe, dead port", dead, rounds, tolvane::ollama::ollama_health_check);
    measure("full health check, dead port", dead, rounds, tolvane::ollama::ollama_full_health_check);
    Listener silent(false);
    // Nothing ever answers here, so each round lasts until the probe itself gives up; hence 2
    // rounds whatever the argument says.
    measure("quick probe, silent listener", silent.port(), 2, tolvane::ollama::ollama_health_check);
    return 0;
}
