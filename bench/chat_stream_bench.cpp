// Throughput and added latency of the streamed chat. A loopback sender plays the model server and
// writes 20,000 short answer lines, each carrying as its text the steady-clock time at which it was
// written; the command (through the dispatcher, as the page calls it) turns them into "ollama-chunk"
// events, whose emission time the AppHandle takes. Two runs: a flood (the sender fills the socket as
// fast as it can) for lines per second, and a paced run (one line per write, 100 us apart, faster than
// any model writes) for the latency the back end adds to a line.
// Run on demand from an optimised build (cmake -DCMAKE_BUILD_TYPE=Release): bench/chat_stream_bench [flood|paced]

#include "commands/dispatcher.hpp"
#include "core/app_handle.hpp"
#include "core/async_runtime.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
constexpr int LINES = 20'000;

std::int64_t now_ns()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
}

// Records, for every chunk, its emission time and the write time that its text carries.
class TimingApp : public tolvane::AppHandle {
public:
    TimingApp() { m_chunks.reserve(LINES); }
    void emit(std::string_view event, nlohmann::json payload) override
    {
        const std::int64_t at = now_ns();
        std::lock_guard lock(m_mutex);
        if (event == "ollama-chunk")
            m_chunks.push_back({ at, std::stoll(payload.at("delta").get_ref<const std::string&>()) });
        else
            m_end = { at, std::string(event) };
    }
    std::expected<void, std::string> open_url(const std::string&) override { return {}; }
    std::expected<void, std::string> open_path(const std::string&) override { return {}; }

    struct Chunk {
        std::int64_t emitted;
        std::int64_t written;
    };
    std::vector<Chunk> m_chunks;
    std::pair<std::int64_t, std::string> m_end;
    std::mutex m_mutex;
};

class PromiseResponder : public tolvane::Responder {
public:
    explicit PromiseResponder(std::promise<void>& done)
        : m_done(done)
    {
    }
    void resolve(nlohmann::json) override { m_done.set_value(); }
    void reject(std::string error) override
    {
        fmt::print(stderr, "command failed: {}\n", error);
        m_done.set_value();
    }

private:
    std::promise<void>& m_done;
};

void write_all(int peer, const std::string& bytes)
{
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t wrote = ::write(peer, bytes.data() + done, bytes.size() - done);
        if (wrote <= 0)
            return;
        done += static_cast<std::size_t>(wrote);
    }
}

void read_request(int peer)
{
    std::string request;
    char buffer[4096];
    std::size_t body_length = 0;
    std::size_t head_end = std::string::npos;
    while (head_end == std::string::npos || request.size() < head_end + 4 + body_length) {
        const ssize_t got = ::read(peer, buffer, sizeof buffer);
        if (got <= 0)
            return;
        request.append(buffer, static_cast<std::size_t>(got));
        if (head_end == std::string::npos && (head_end = request.find("\r\n\r\n")) != std::string::npos) {
            const auto at = request.find("Content-Length: ");
            body_length = at == std::string::npos ? 0 : std::stoul(request.substr(at + 16));
        }
    }
}

// A one-connection model server. Paced (`pace` above zero) it writes one line per write; flooding it
// gathers lines into writes of about 16 KiB. Each line's text is the time it was made.
class LineSender {
public:
    explicit LineSender(std::chrono::nanoseconds pace)
        : m_pace(pace)
    {
        m_listener = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(m_listener, 1);
        socklen_t length = sizeof address;
        ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length);
        m_port = ntohs(address.sin_port);
        m_thread = std::thread([this] { serve(); });
    }
    ~LineSender()
    {
        m_thread.join();
        ::close(m_listener);
    }
    std::uint16_t port() const { return m_port; }
    std::int64_t first_write_ns() const { return m_first_write; }

private:
    void serve()
    {
        const int peer = ::accept(m_listener, nullptr, nullptr);
        const int one = 1;
        ::setsockopt(peer, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        read_request(peer);
        write_all(peer, "HTTP/1.1 200 OK\r\nContent-Type: application/x-ndjson\r\nConnection: close\r\n\r\n");
        std::string pending;
        std::int64_t next = now_ns();
        for (int i = 0; i < LINES; ++i) {
            while (m_pace.count() > 0 && now_ns() < next) { }
            next += m_pace.count();
            const std::int64_t at = now_ns();
            if (i == 0)
                m_first_write = at;
            pending += fmt::format(R"({{"model":"m","message":{{"role":"assistant","content":"{}"}},"done":false}})"
                                   "\n",
                at);
            if (m_pace.count() > 0 || pending.size() >= 16 * 1024) {
                write_all(peer, pending);
                pending.clear();
            }
        }
        pending += R"({"model":"m","message":{"role":"assistant","content":""},"done":true})"
                   "\n";
        write_all(peer, pending);
        ::close(peer);
    }

    std::chrono::nanoseconds m_pace;
    int m_listener = -1;
    std::uint16_t m_port = 0;
    std::int64_t m_first_write = 0;
    std::thread m_thread;
};

double percentile_us(std::vector<std::int64_t> values, double p)
{
    std::sort(values.begin(), values.end());
    const auto index = static_cast<std::size_t>(p * static_cast<double>(values.size() - 1));
    return static_cast<double>(values[index]) / 1000.0;
}

void run(const char* title, std::chrono::nanoseconds pace)
{
    LineSender sender(pace);
    ::setenv("TOLVANE_MODEL_SERVER", fmt::format("127.0.0.1:{}", sender.port()).c_str(), 1);
    tolvane::AsyncRuntime runtime;
    TimingApp app;
    tolvane::CommandContext context{ runtime, app };
    std::promise<void> answered;
    tolvane::PageCall call{ "ollama_chat_stream",
        tolvane::CommandArgs("ollama_chat_stream",
            { { "requestId", "bench" }, { "model", "m" },
                { "messages", { { { "role", "user" }, { "content", "go" } } } }, { "sessionId", "s" } }),
        std::make_unique<PromiseResponder>(answered) };
    tolvane::dispatch_command(call, context);
    answered.get_future().wait();

    std::vector<std::int64_t> latencies;
    for (const auto& chunk : app.m_chunks)
        latencies.push_back(chunk.emitted - chunk.written);
    const double seconds = static_cast<double>(app.m_end.first - sender.first_write_ns()) / 1e9;
    fmt::print("{}: {} chunks, then \"{}\"; {:.0f} lines/s; latency per line median {:.1f} us, p99 {:.1f} us\n", title,
        app.m_chunks.size(), app.m_end.second, static_cast<double>(app.m_chunks.size()) / seconds,
        percentile_us(latencies, 0.5), percentile_us(latencies, 0.99));
}

} // namespace

int main(int argc, char** argv)
{
    const std::string only = argc > 1 ? argv[1] : "";
    if (only.empty() || only == "flood")
        run("flood", std::chrono::nanoseconds(0));
    if (only.empty() || only == "paced")
        run("paced, 100 us apart", std::chrono::microseconds(100));
}
