/*
 * Drives http::Client over loopback connections, mostly against a FakeModelServer with prepared
 * replies, and checks statuses, bodies, error texts and time limits. The coroutines exchange,
 * error_body_of and race_against_timer each build their own client, and run_awaitable runs them
 * and hands back the result. Replies are set before the request is sent, because the server
 * answers by method and path. Client and response are locals of those coroutines, so a test can
 * wait for the server to see the connection close once the coroutine has ended.
 */
#include "core/http_client.hpp"
#include "fakes/fake_model_server.hpp"
#include "support/run_awaitable.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace tolvane {
namespace {

namespace asio = boost::asio;
using namespace asio::experimental::awaitable_operators;
using namespace std::chrono_literals;
using test::FakeModelServer;
using test::FakeReply;
using test::run_awaitable;
using Clock = std::chrono::steady_clock;

ModelServerAddress address_of(const FakeModelServer& server)
{
    return { "127.0.0.1", server.port() };
}

// Tells apart where an exchange failed: status 0 with an error means no response was obtained,
// while a real status with an error means that reading the body failed. In that second case the
// body stays empty, and what had arrived before the failure is not reported.
struct Outcome {
    unsigned status = 0;
    std::string body;
    std::string error;
};

// 1,048,576 bytes. The too-large test expects this cap to appear as "1 MiB" in the error text, so
// the two have to change together.
constexpr std::size_t MAX_TEST_BODY_BYTES = std::size_t{ 1 } << 20;

// Sends one request and reads the whole body (up to 1 MiB), reporting where it failed.
asio::awaitable<Outcome> exchange(ModelServerAddress server, http::Limits limits, http::Method method, std::string path,
    std::optional<nlohmann::json> body = std::nullopt)
{
    const auto executor = co_await asio::this_coro::executor;
    http::Client client(executor, limits, server);
    // Begins as an error because there is no response to hold yet; one of the two sends below
    // always overwrites it.
    std::expected<http::Response, std::string> response = std::unexpected(std::string("not sent"));
    // This asks whether a body was passed, not what it holds: a JSON null such as nlohmann::json{}
    // still takes the overload with a body.
    if (body)
        response = co_await client.send(method, path, *body);
    else
        response = co_await client.send(method, path);
    if (!response)
        co_return Outcome{ 0, "", response.error() };
    Outcome outcome{ response->status(), "", "" };
    auto whole = co_await response->read_all(MAX_TEST_BODY_BYTES, "Test answer");
    if (whole)
        outcome.body = *whole;
    else
        outcome.error = whole.error();
    co_return outcome;
}

// A listening socket whose accept queue is full, so the next connection attempt is never answered.
class StalledListener {
public:
    StalledListener()
    {
        m_listener = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        // The zeroed address leaves the port at 0, which asks the system for a free one.
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_EQ(bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        EXPECT_EQ(listen(m_listener, 0), 0);
        socklen_t length = sizeof address;
        // Reads back the port the system chose. The same address is then used by the fillers, so
        // this has to come before their loop.
        getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length);
        m_port = ntohs(address.sin_port);
        // Nothing calls accept on this listener, so connections that get queued stay there; four
        // attempts are more than a backlog of 0 holds.
        for (int i = 0; i < 4; ++i) {
            // Non-blocking, because a connect that finds the queue full would otherwise hang this
            // constructor. The results of connect are ignored, since a pending attempt is what is
            // wanted.
            const int filler = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
            connect(filler, reinterpret_cast<sockaddr*>(&address), sizeof address);
            // The sockets stay open until the destructor, so the queue remains full for as long as
            // the object lives.
            m_fillers.push_back(filler);
        }
    }
    ~StalledListener()
    {
        for (const int filler : m_fillers)
            ::close(filler);
        ::close(m_listener);
    }
    std::uint16_t port() const { return m_port; }

private:
    int m_listener = -1;
    std::uint16_t m_port = 0;
    std::vector<int> m_fillers;
};

TEST(HttpClient, SendsCompactSortedJsonAndReadsTheAnswer)
{
    FakeModelServer server;
    server.set_reply("POST", "/api/generate", FakeReply::json(200, { { "ok", true } }));
    nlohmann::json body = { { "stream", false }, { "model", "m" }, { "prompt", "" }, { "keep_alive", 0 } };
    const auto outcome = run_awaitable(exchange(address_of(server), {}, http::Method::Post, "/api/generate", body));
    EXPECT_EQ(outcome.error, "");
    EXPECT_EQ(outcome.status, 200U);
    EXPECT_EQ(outcome.body, "{\"ok\":true}");
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1U);
    EXPECT_EQ(requests[0].method, "POST");
    // nlohmann::json keeps object keys in sorted order and dumps without spaces by default, so the
    // order in which the body was written above does not matter and the bytes can be compared
    // exactly.
    EXPECT_EQ(requests[0].body, R"({"keep_alive":0,"model":"m","prompt":"","stream":false})");
    EXPECT_EQ(requests[0].content_type, "application/json");
}

TEST(HttpClient, StalledBodyAfterTheLastPieceIsCutByTheTotalLimit)
{
    // A body whose every piece arrived but whose end never comes still ends at the limit.
    FakeModelServer server;
    FakeReply reply = FakeReply::stream({ "{\"n\":1}\n" });
    // The reply has a single piece, so the stall falls after all the data and before the end
    // marker of the chunked body. Only the total limit can finish this read.
    reply.stall_after = 1;
    server.set_reply("GET", "/api/tags", reply);
    const auto outcome
        = run_awaitable(exchange(address_of(server), { .total = 300ms }, http::Method::Get, "/api/tags"), 5s);
    EXPECT_NE(outcome.error.find("timed out"), std::string::npos) << outcome.error;
    EXPECT_TRUE(server.wait_for_client_closes(1, 2s));
}

TEST(HttpClient, RefusedConnectionNamesTheUrl)
{
    FakeModelServer server;
    server.refuse_connections();
    const auto outcome = run_awaitable(exchange(address_of(server), {}, http::Method::Get, "/api/tags"));
    // The send itself failed, so exchange returned before there was a status to copy.
    EXPECT_EQ(outcome.status, 0U);
    EXPECT_NE(outcome.error.find("http://127.0.0.1:" + std::to_string(server.port()) + "/api/tags"), std::string::npos)
        << outcome.error;
    EXPECT_NE(outcome.error.find("refused"), std::string::npos) << outcome.error;
}

TEST(HttpClient, CutOrClosedBodiesAreErrorsNotShortAnswers)
{
    FakeReply cut_length = FakeReply::text(200, "{\"models\":[");
    cut_length.cut = true;
    // The piece is a whole JSON line, so the text alone looks finished; only the missing end of
    // the chunked body tells the client that the answer was cut.
    FakeReply cut_chunks = FakeReply::stream({ "{\"status\":\"a\"}\n" });
    cut_chunks.cut = true;
    for (const auto& [name, reply] : { std::pair{ "content length", cut_length }, std::pair{ "chunked", cut_chunks },
             std::pair{ "closed before the head", FakeReply::close() } }) {
        FakeModelServer server;
        server.set_reply("GET", "/api/tags", reply);
        const auto outcome = run_awaitable(exchange(address_of(server), {}, http::Method::Get, "/api/tags"));
        EXPECT_NE(outcome.error, "") << name;
    }
}

TEST(HttpClient, ConnectLimitEndsAnUnansweredConnect)
{
    StalledListener listener;
    const auto start = Clock::now();
    const auto outcome = run_awaitable(
        exchange({ "127.0.0.1", listener.port() }, { .connect = 300ms }, http::Method::Get, "/api/tags"), 5s);
    const auto elapsed = Clock::now() - start;
    EXPECT_NE(outcome.error.find("timed out"), std::string::npos) << outcome.error;
    // The lower bound sits a little under the 300 ms limit to allow for timer slack. It proves
    // that the client waited, where a refused connection would have failed at once.
    EXPECT_GE(elapsed, 250ms);
    EXPECT_LT(elapsed, 3s);
}

TEST(HttpClient, TotalLimitEndsASilentServerAndASlowStream)
{
    FakeModelServer server;
    server.set_reply("POST", "/api/generate", FakeReply::hang());
    std::vector<std::string> slow_lines(50, "{\"status\":\"x\"}\n");
    server.set_reply("POST", "/api/pull", FakeReply::stream(slow_lines, 100ms));

    // The first path runs out of time with no answer at all, the second in the middle of a body
    // that keeps arriving.
    for (const char* path : { "/api/generate", "/api/pull" }) {
        const auto start = Clock::now();
        const auto outcome = run_awaitable(
            exchange(address_of(server), { .connect = 2s, .total = 400ms }, http::Method::Post, path, nlohmann::json{}),
            5s);
        const auto elapsed = Clock::now() - start;
        EXPECT_NE(outcome.error.find("timed out"), std::string::npos) << path << ": " << outcome.error;
        EXPECT_GE(elapsed, 350ms) << path;
        EXPECT_LT(elapsed, 3s) << path;
    }
    // Both connections were closed by the client when its limit passed.
    EXPECT_TRUE(server.wait_for_client_closes(2));
}

// Sends GET /api/tags and reads its body as a failure answer's.
asio::awaitable<Outcome> error_body_of(ModelServerAddress server)
{
    const auto executor = co_await asio::this_coro::executor;
    http::Client client(executor, {}, server);
    auto response = co_await client.send(http::Method::Get, "/api/tags");
    if (!response)
        co_return Outcome{ 0, "", response.error() };
    Outcome outcome{ response->status(), "", "" };
    // In contrast to read_all, which fails past its cap, this returns the start of an oversized
    // body as a success, so the caller still has some text to show for the failure.
    auto body = co_await response->read_error_body();
    if (body)
        outcome.body = *body;
    else
        outcome.error = body.error();
    co_return outcome;
}

// A body that never ends: chunked as the model server streams, or under a Content-Length announcing a
// terabyte, which used to be reserved at once and threw out of the I/O thread.
FakeReply endless_body(unsigned status, bool chunked)
{
    // The server sends the opening once and then repeats the last piece, so the body is never
    // complete JSON and never ends.
    FakeReply reply = FakeReply::endless(status, "{\"models\":[", "{\"name\":\"m\"},");
    if (!chunked) {
        reply.chunked = false;
        reply.content_length = std::uint64_t{ 1 } << 40;
    }
    return reply;
}

TEST(HttpClient, AWholeBodyPastItsCapEndsWithTheTooLargeErrorAndClosesTheConnection)
{
    const std::string exact(MAX_TEST_BODY_BYTES, 'a');
    const std::string half(MAX_TEST_BODY_BYTES / 2, 'b');
    struct Case {
        const char* name;
        FakeReply reply;
        std::string body; // empty: the too-large error
    };
    // The cap itself is still allowed: two halves of 524,288 bytes make 1,048,576 and pass, and
    // one more byte fails. The chunked cases announce no length, so there the excess can only be
    // noticed while reading.
    const std::vector<Case> cases = {
        { "exactly the cap with a length", FakeReply::text(200, exact), exact },
        { "exactly the cap in chunks", FakeReply::stream({ half, half }), half + half },
        { "one byte past the cap", FakeReply::text(200, exact + "a"), "" },
        { "one byte past the cap in chunks", FakeReply::stream({ half, half, "b" }), "" },
        { "endless chunked body", endless_body(200, true), "" },
        { "terabyte announced", endless_body(200, false), "" },
    };
    for (const auto& c : cases) {
        FakeModelServer server;
        server.set_reply("GET", "/api/tags", c.reply);
        const auto outcome = run_awaitable(exchange(address_of(server), {}, http::Method::Get, "/api/tags"), 5s);
        // An empty body marks the failing cases, so this table cannot express an empty answer that
        // succeeds.
        if (c.body.empty()) {
            // "Test answer" is the label that exchange hands to read_all, which puts it at the
            // front of the message.
            EXPECT_EQ(outcome.error, "Test answer too large: more than 1 MiB from the model server") << c.name;
            // A server still writing sees the program hang up.
            EXPECT_TRUE(!c.reply.repeat_last || server.wait_for_client_closes(1, 2s)) << c.name;
        } else {
            EXPECT_EQ(outcome.error, "") << c.name;
            EXPECT_EQ(outcome.body, c.body) << c.name;
        }
    }
}

TEST(HttpClient, AnEndlessErrorBodyGivesItsStartAndClosesTheConnection)
{
    const std::size_t cap = http::Response::MAX_ERROR_BODY_BYTES;
    for (const bool chunked : { true, false }) {
        FakeModelServer server;
        const FakeReply reply = endless_body(500, chunked);
        server.set_reply("GET", "/api/tags", reply);
        const auto outcome = run_awaitable(error_body_of(address_of(server)), 5s);
        EXPECT_EQ(outcome.status, 500U);
        EXPECT_EQ(outcome.error, "");
        // Cut to the exact cap, even where that falls inside a repeated item.
        ASSERT_EQ(outcome.body.size(), cap) << chunked;
        EXPECT_TRUE(outcome.body.starts_with(reply.pieces.front())) << chunked;
        EXPECT_TRUE(server.wait_for_client_closes(1, 2s)) << chunked;
    }
    FakeModelServer server;
    // A body of exactly the cap comes back whole, so the limit does not cost the last byte.
    server.set_reply("GET", "/api/tags", FakeReply::text(500, std::string(cap, 'e')));
    EXPECT_EQ(run_awaitable(error_body_of(address_of(server)), 5s).body, std::string(cap, 'e'));
}

// Lets a 150 ms timer race one step of a request: waiting for the answer to begin, or, with
// cancel_in_body, waiting for the second piece of the body. Gives "cancelled" when the timer wins.
asio::awaitable<std::string> race_against_timer(ModelServerAddress server, bool cancel_in_body)
{
    const auto executor = co_await asio::this_coro::executor;
    http::Client client(executor, {}, server);
    // The time runs from here, so in the body case it also covers the send and the first piece.
    asio::steady_timer timer(executor, 150ms);
    if (!cancel_in_body) {
        // The || operator cancels the loser and waits for it to finish before it returns. The
        // variant's index is 0 for the request and 1 for the timer.
        auto winner = co_await (
            client.send(http::Method::Post, "/api/chat", nlohmann::json{}) || timer.async_wait(asio::use_awaitable));
        co_return winner.index() == 1 ? "cancelled" : "answered";
    }
    auto response = co_await client.send(http::Method::Post, "/api/chat", nlohmann::json{});
    if (!response)
        co_return response.error();
    // Getting one piece first makes sure the race below starts inside the body and not before the
    // head.
    auto first = co_await response->next_piece();
    if (!first || !*first)
        co_return "no first piece";
    auto winner = co_await (response->next_piece() || timer.async_wait(asio::use_awaitable));
    co_return winner.index() == 1 ? "cancelled" : "answered";
}

TEST(HttpClient, LosingARaceClosesTheConnectionAtOnce)
{
    for (const bool in_body : { false, true }) {
        FakeModelServer server;
        // The stall after one piece holds back the second, so the timer is bound to win in the
        // body case.
        FakeReply stalled = FakeReply::stream({ "{\"n\":1}\n", "{\"n\":2}\n" });
        stalled.stall_after = 1;
        server.set_reply("POST", "/api/chat", in_body ? stalled : FakeReply::hang());
        const auto start = Clock::now();
        EXPECT_EQ(run_awaitable(race_against_timer(address_of(server), in_body)), "cancelled");
        EXPECT_TRUE(server.wait_for_client_closes(1, 2s)) << (in_body ? "in body" : "before head");
        EXPECT_LT(Clock::now() - start, 2s);
    }
}

} // namespace
} // namespace tolvane
