// Throughput of a model pull's status relay: how many status lines per second go from the model
// server's body to page events. Two figures: the in-process path alone (line splitting, lossy
// decoding and trimming, strict JSON parsing, sorted re-serialisation as the window shell does when it
// sends an event), fed in network-sized pieces and in single bytes; and the whole relay over loopback
// HTTP from the fake model server, chunked as the real server sends it. Prints one line per figure.
#include "core/app_handle.hpp"
#include "core/http_client.hpp"
#include "core/stream_lines.hpp"
#include "fakes/fake_model_server.hpp"
#include "runtime/ollama/model_pull.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/this_coro.hpp>
#include <fmt/format.h>

#include <atomic>
#include <chrono>

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// One progress line as the server writes it for a downloading layer.
std::string progress_line(std::uint64_t completed)
{
    return fmt::format(R"({{"status":"pulling 6a0746a1ec1a","digest":"sha256:6a0746a1ec1aa0ba1e72b3f6e8a8f3cd)"
                       R"(d5b1e2ab41a3c6e0f0d6a3f2b8e1c0d9","total":2019377376,"completed":{}}})"
                       "\n",
        completed);
}

// Counts events and serialises each payload, as the window shell does before posting it to the page.
class CountingApp : public tolvane::AppHandle {
public:
    void emit(std::string_view, nlohmann::json payload) override
    {
        m_bytes += payload.dump().size();
        ++m_events;
    }
    std::expected<void, std::string> open_url(const std::string&) override { return {}; }
    std::expected<void, std::string> open_path(const std::string&) override { return {}; }
    std::size_t events() const { return m_events; }

private:
    std::atomic<std::size_t> m_events = 0;
    std::atomic<std::size_t> m_bytes = 0;
};

void bench_in_process(const std::string& body, std::size_t lines, std::size_t piece_size)
{
    CountingApp app;
    const auto start = Clock::now();
    tolvane::LineSplitter splitter;
    for (std::size_t at = 0; at < body.size(); at += piece_size) {
        splitter.append(std::string_view(body).substr(at, piece_size));
        while (const auto line = splitter.next_line()) {
            if (auto value = tolvane::parse_json_line(*line))
                app.emit("model-pull-progress", std::move(*value));
        }
    }
    const double seconds = seconds_since(start);
    fmt::print("in-process relay, {:>5}-byte pieces: {:>9.0f} lines/s, {:6.1f} MB/s ({} events)\n", piece_size,
        static_cast<double>(lines) / seconds, static_cast<double>(body.size()) / seconds / 1e6, app.events());
}

void bench_over_http(std::size_t lines)
{
    std::vector<std::string> pieces(1);
    for (std::size_t i = 0; i < lines; ++i) {
        if (pieces.back().size() > 60000)
            pieces.emplace_back();
        pieces.back() += progress_line(i * 1000);
    }
    std::size_t bytes = 0;
    for (const auto& piece : pieces)
        bytes += piece.size();
    tolvane::test::FakeModelServer server;
    server.set_reply("POST", "/api/pull", tolvane::test::FakeReply::stream(pieces));
    tolvane::test::ScopedModelServerAddress address(server.address());

    CountingApp app;
    boost::asio::io_context io;
    std::expected<void, std::string> outcome;
    const auto start = Clock::now();
    boost::asio::co_spawn(io, tolvane::ollama::pull_model(io.get_executor(), app, "bench"),
        [&](std::exception_ptr, std::expected<void, std::string> result) { outcome = std::move(result); });
    io.run();
    const double seconds = seconds_since(start);
    fmt::print("loopback HTTP relay, chunked body: {:>9.0f} lines/s, {:6.1f} MB/s ({} events{})\n",
        static_cast<double>(lines) / seconds, static_cast<double>(bytes) / seconds / 1e6, app.events(),
        outcome ? "" : ", failed: " + outcome.error());
}

} // namespace

int main()
{
    constexpr std::size_t LINES = 200'000;
    std::string body;
    for (std::size_t i = 0; i < LINES; ++i)
        body += progress_line(i * 1000);
    fmt::print("{} status lines of about {} bytes\n", LINES, body.size() / LINES);
    bench_in_process(body, LINES, 16384);
    bench_in_process(body, LINES, 1500);
    bench_in_process(body, LINES, 1);
    bench_over_http(LINES);
    return 0;
}
