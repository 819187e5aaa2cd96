/*
 * Checks how the quick and the full health check judge a model server, by running them against
 * loopback servers whose replies each test scripts. A test builds its server first and only then
 * points the probes at it through TOLVANE_MODEL_SERVER, so the variable's scope ends before the
 * server's. The rules for a full reply are also checked directly through is_healthy_tags_reply,
 * with no socket in between. Where the peer stays silent or is absent, the time taken matters as
 * much as the answer.
 */
#include "runtime/ollama/health_check.hpp"
#include "support/loopback_server.hpp"
#include "support/scoped_env.hpp"

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <chrono>
#include <thread>

namespace tolvane::ollama {
namespace {

using namespace std::chrono_literals;
using test::LoopbackServer;
using test::ScopedEnv;

// Spelled out in full so that a change to either probe's bytes fails a test. The Connection line
// is the only difference: its 19 bytes turn 43 into 62.
constexpr std::string_view QUICK_REQUEST = "GET /api/tags HTTP/1.1\r\nHost: localhost\r\n\r\n";
constexpr std::string_view FULL_REQUEST = "GET /api/tags HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n\r\n";

// Measures on the steady clock, which a change of the system time cannot move. The cast drops the
// fraction, so 999.9 ms counts as 999.
template <typename Probe> std::pair<bool, std::chrono::milliseconds> timed(Probe probe)
{
    const auto start = std::chrono::steady_clock::now();
    const bool result = probe();
    return { result, std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start) };
}

void send_in_pieces(int fd, const std::vector<std::string>& pieces)
{
    // Without this the kernel may hold back a small piece until the previous one is acknowledged,
    // and join pieces that are meant to arrive apart.
    const int yes = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
    for (const std::string& piece : pieces) {
        LoopbackServer::write_all(fd, piece);
        std::this_thread::sleep_for(20ms);
    }
}

TEST(QuickProbe, NothingListeningIsFalseAtOnce)
{
    ScopedEnv address("TOLVANE_MODEL_SERVER", "127.0.0.1:" + std::to_string(test::unused_port()));
    const auto [result, elapsed] = timed(ollama_health_check);
    EXPECT_FALSE(result);
    EXPECT_LT(elapsed, 1000ms);
}

TEST(QuickProbe, AnyAnswerCountsAndSilenceEndsAtTheReceiveLimit)
{
    struct Case {
        const char* name;
        std::function<void(LoopbackServer&, int)> behaviour;
        bool expected;
    };
    // For the quick probe even a close without a single byte counts as an answer. Only the peer
    // that keeps the connection open and says nothing fails.
    const std::vector<Case> cases = {
        { "accept and close", [](LoopbackServer&, int) {}, true },
        { "answer",
            [](LoopbackServer&, int fd) { LoopbackServer::write_all(fd, test::http_response(200, "OK", "{}")); },
            true },
        { "garbage", [](LoopbackServer&, int fd) { LoopbackServer::write_all(fd, "\x01\x02 not http"); }, true },
        { "accept and stay silent", [](LoopbackServer& server, int) { server.wait_until_stopped(); }, false },
    };
    for (const Case& c : cases) {
        // The handler must call into the very server it is passed to, so it captures this pointer
        // by reference and the pointer is filled in after construction. No probe can connect
        // before that, because the address is set later.
        LoopbackServer* self = nullptr;
        LoopbackServer server([&](int fd, const std::string&) { c.behaviour(*self, fd); });
        self = &server;
        ScopedEnv address("TOLVANE_MODEL_SERVER", server.address());
        const auto [result, elapsed] = timed(ollama_health_check);
        EXPECT_EQ(result, c.expected) << c.name;
        // Whatever the peer does, the window is never held much past the probe's limits.
        EXPECT_LT(elapsed, 2500ms) << c.name;
    }
}

TEST(RawProbes, SendExactlyTheirRequestBytes)
{
    LoopbackServer server([](int fd, const std::string&) {
        LoopbackServer::write_all(fd, test::http_response(200, "OK", R"({"models":[]})"));
    });
    ScopedEnv address("TOLVANE_MODEL_SERVER", server.address());
    EXPECT_TRUE(ollama_health_check());
    EXPECT_TRUE(ollama_full_health_check());
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2U);
    EXPECT_EQ(requests[0], QUICK_REQUEST);
    EXPECT_EQ(requests[0].size(), 43U);
    EXPECT_EQ(requests[1], FULL_REQUEST);
    EXPECT_EQ(requests[1].size(), 62U);
}

TEST(FullHealthCheck, JudgesStatusLineAndQuotedModels)
{
    // The version may be 1.0 and lines may end in a bare line feed, but the protocol name is
    // case-sensitive and the 200 must stand in the status line, not in a later header. The word
    // models needs its quotes, and invalid UTF-8 around it does no harm.
    const std::vector<std::pair<std::string, bool>> cases = {
        { test::http_response(200, "OK", R"({"models":[]})"), true },
        { "HTTP/1.0 200 OK\n\n{\"models\":[]}", true },
        { test::http_response(500, "Internal Server Error", R"({"models":[]})"), false },
        { test::http_response(200, "OK", R"({"error":"none"})"), false },
        { test::http_response(200, "OK", "models without quotes"), false },
        { "http/1.1 200 OK\r\n\r\n\"models\"", false },
        { "HTTP/1.1 404 Not Found\r\nX: 200\r\n\r\n\"models\"", false },
        { "HTTP/1.1 200 OK\r\n\r\n\xff\xfe \"models\" \xc3", true },
        { "", false },
    };
    for (const auto& [reply, expected] : cases)
        EXPECT_EQ(is_healthy_tags_reply(reply), expected) << reply;
}

TEST(FullHealthCheck, StatusLineSplitAcrossWritesIsStillRead)
{
    LoopbackServer server([](int fd, const std::string&) {
        // The cuts fall inside the protocol name, the status code, the CR LF pair and the quoted
        // word, so judging the reply after the first read would fail.
        send_in_pieces(
            fd, { "HT", "TP/1.1 2", "00 OK\r", "\nContent-Type: application/json\r\n\r\n{\"mod", "els\":[]}" });
    });
    ScopedEnv address("TOLVANE_MODEL_SERVER", server.address());
    EXPECT_TRUE(ollama_full_health_check());
}

TEST(FullHealthCheck, ReadsAtMostOnePiecePastTheSizeLimit)
{
    const std::string head = "HTTP/1.1 200 OK\r\n\r\n";
    const std::string marker = "\"models\"";
    // The filler takes what head (19 bytes) and marker (8 bytes) leave over: 131,045 for a total
    // of 131,072. A total below 27 would make the unsigned subtraction wrap round.
    auto reply_of_size
        = [&](std::size_t total) { return head + std::string(total - head.size() - marker.size(), 'x') + marker; };
    const std::vector<std::pair<std::size_t, bool>> cases = {
        { 131'072, true }, // read whole: the next read finds the connection closed
        { 131'072 + 20'000, false }, // the quoted word lies beyond the last piece read
    };
    for (const auto& [size, expected] : cases) {
        const std::string reply = reply_of_size(size);
        LoopbackServer server([&](int fd, const std::string&) { LoopbackServer::write_all(fd, reply); });
        ScopedEnv address("TOLVANE_MODEL_SERVER", server.address());
        EXPECT_EQ(ollama_full_health_check(), expected) << size;
    }
}

TEST(FullHealthCheck, SilentServerAndNoServerAreUnhealthy)
{
    {
        LoopbackServer* self = nullptr;
        LoopbackServer server([&](int, const std::string&) { self->wait_until_stopped(); });
        self = &server;
        ScopedEnv address("TOLVANE_MODEL_SERVER", server.address());
        const auto [result, elapsed] = timed(ollama_full_health_check);
        EXPECT_FALSE(result);
        EXPECT_LT(elapsed, 4000ms);
    }
    ScopedEnv address("TOLVANE_MODEL_SERVER", "127.0.0.1:" + std::to_string(test::unused_port()));
    EXPECT_FALSE(ollama_full_health_check());
}

} // namespace
} // namespace tolvane::ollama
