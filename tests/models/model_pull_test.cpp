/*
 * Checks how a pull turns the server's stream of JSON lines into events for the page and into one
 * final answer. A line becomes an event as soon as it is complete, unless it carries a text error,
 * which ends the pull and becomes its answer. Failure statuses, broken connections and oversized
 * lines also end in an error, but events already emitted stay emitted. The disk-full phrases are
 * tested through the command and again directly on the classifier.
 */
#include "model_server_fixture.hpp"
#include "runtime/ollama/model_pull.hpp"

namespace tolvane {
namespace {

using namespace std::chrono_literals;
using test::FakeReply;
using ModelPull = test::ModelServerTest;

struct RelayCase {
    const char* name;
    std::vector<std::string> pieces;
    // Payloads are compared as dumped JSON, so keys appear here in sorted order whatever order the
    // server used.
    std::vector<std::string> events;
    std::optional<std::string> error; // none: the pull answers null
};

// Streams `pieces` (each its own write, a few milliseconds apart so they arrive as separate reads)
// and checks what the page receives.
void expect_relay(test::FakeModelServer& server, test::CallHarness& harness, const RelayCase& c,
    const std::string& command, const std::string& event)
{
    server.set_reply("POST", "/api/pull", FakeReply::stream(c.pieces, 5ms));
    // The harness keeps the events of earlier cases, so only those from this index on belong to
    // the current one.
    const std::size_t before = harness.app().events_named(event).size();
    // `pull_model` needs a name. Any other command passed in is called with an empty object.
    const auto result
        = harness.call(command, command == "pull_model" ? nlohmann::json{ { "name", "m" } } : nlohmann::json::object());
    std::vector<std::string> events;
    const auto all = harness.app().events_named(event);
    for (std::size_t i = before; i < all.size(); ++i)
        events.push_back(all[i].payload.dump());
    EXPECT_EQ(events, c.events) << c.name;
    if (c.error) {
        // A failed ASSERT returns from this function only, so the caller's loop still goes on to
        // the next case.
        ASSERT_FALSE(result) << c.name;
        EXPECT_EQ(result.error(), *c.error) << c.name;
    } else {
        ASSERT_TRUE(result) << c.name << ": " << result.error();
        EXPECT_EQ(*result, nullptr) << c.name;
    }
}

TEST_F(ModelPull, RelaysEveryJsonLineAsOneEventInOrder)
{
    // Lines have to be joined as bytes before they are decoded: C3 and A9 are the two halves of
    // one UTF-8 character and arrive in separate reads. The big number is 2^64 - 1, which a double
    // could not hold exactly, and 1.0 must not turn into 1. A last line without a newline is
    // dropped, yet the pull still succeeds, as it does with an empty body. After an error line
    // even a "success" line in the same piece is ignored.
    const std::vector<RelayCase> cases = {
        { "two lines in one piece", { "{\"status\":\"pulling manifest\"}\n{\"status\":\"success\"}\n" },
            { R"({"status":"pulling manifest"})", R"({"status":"success"})" } },
        { "line split across pieces", { "{\"status\":\"pull", "ing\",\"total\":5}", "\n" },
            { R"({"status":"pulling","total":5})" } },
        { "character split across pieces", { "{\"status\":\"caf\xC3", "\xA9\"}\n" },
            { "{\"status\":\"caf\xC3\xA9\"}" } },
        { "CRLF and leading blanks", { "  {\"status\":\"a\"}\r\n", "\t{\"status\":\"b\"} \r\n" },
            { R"({"status":"a"})", R"({"status":"b"})" } },
        { "blank and garbage lines skipped",
            { "{\"n\":1}\n", "\n", "   \r\n", "Pulling...\n", "{\"n\":\n", "{\"n\":2}\n" },
            { R"({"n":1})", R"({"n":2})" } },
        { "keys sorted, number forms kept",
            { "{\"total\":2019377376,\"status\":\"x\",\"completed\":1.0,\"digest\":\"sha256:ab\",\"big\":"
              "18446744073709551615,\"neg\":-1}\n" },
            { R"({"big":18446744073709551615,"completed":1.0,"digest":"sha256:ab","neg":-1,"status":"x","total":2019377376})" } },
        { "values that are not objects are passed on", { "[1,2]\n\"text\"\n7\n" }, { "[1,2]", "\"text\"", "7" } },
        { "non-text error member is progress", { "{\"error\":5,\"status\":\"x\"}\n" },
            { R"({"error":5,"status":"x"})" } },
        { "invalid byte becomes U+FFFD", { "{\"status\":\"a\xFF\"}\n" }, { "{\"status\":\"a\xEF\xBF\xBD\"}" } },
        { "unterminated last line is dropped", { "{\"n\":1}\n{\"status\":\"success\"}" }, { R"({"n":1})" } },
        { "empty body succeeds", {}, {} },
        { "error line ends the pull and is not emitted",
            { "{\"status\":\"pulling manifest\"}\n{\"error\":\"pull model manifest: file does not "
              "exist\"}\n{\"status\":\"success\"}\n" },
            { R"({"status":"pulling manifest"})" }, "pull model manifest: file does not exist" },
        { "disk-full error line in capitals mid-message",
            { "{\"status\":\"pulling 6a07\",\"completed\":1}\n",
                "{\"error\":\"write /root/.ollama/models/blobs/x: No Space Left On Device (os error 28)\"}\n" },
            { R"({"completed":1,"status":"pulling 6a07"})" }, "Tolvane_ERR:disk_space" },
    };
    for (const auto& c : cases)
        expect_relay(m_server, m_harness, c, "pull_model", "model-pull-progress");
}

TEST_F(ModelPull, SendsNameAndStreamFlagWithSortedKeys)
{
    // Starting from an empty list proves that the name found at the end came from this pull. The
    // fake lists it with ":latest" although the request had no tag.
    m_server.set_models({});
    ASSERT_TRUE(m_harness.call("pull_model", { { "name", "llama3.2" } }));
    const auto requests = m_server.requests_to("/api/pull");
    ASSERT_EQ(requests.size(), 1U);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].body, R"({"name":"llama3.2","stream":true})");
    // The fake's real-format stream reaches the page whole and ends with "success".
    const auto events = event_payloads("model-pull-progress");
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.front(), R"({"status":"pulling manifest"})");
    EXPECT_EQ(events.back(), R"({"status":"success"})");
    EXPECT_EQ(m_server.models(), std::vector<std::string>{ "llama3.2:latest" });
}

TEST_F(ModelPull, FailureStatusesReadTheBodyOnlyForDiskFull)
{
    // The expected text depends on the body only when it holds a disk-full phrase. Otherwise the
    // status decides, and the server's own message, such as "request canceled", is not shown. 499
    // has no registered reason phrase, hence the placeholder text.
    const std::vector<std::pair<FakeReply, std::string>> cases = {
        { FakeReply::text(500, "not enough space on the disk"), "Tolvane_ERR:disk_space" },
        { FakeReply::json(507, { { "error", "ENOSPC while writing blob" } }), "Tolvane_ERR:disk_space" },
        { FakeReply::json(500, { { "error", "pull model manifest: file does not exist" } }),
            "Pull failed: HTTP 500 Internal Server Error" },
        { FakeReply::plain_not_found(), "Pull failed: HTTP 404 Not Found" },
        { FakeReply::json(499, { { "error", "request canceled" } }), "Pull failed: HTTP 499 <unknown status code>" },
        // A body without end is searched in its start only, and the pull still ends.
        { FakeReply::endless(507, R"({"error":"write blob: no space left on device)", "."), "Tolvane_ERR:disk_space" },
        { FakeReply::endless(500, R"({"error":")", "."), "Pull failed: HTTP 500 Internal Server Error" },
    };
    for (const auto& [reply, expected] : cases) {
        m_server.set_reply("POST", "/api/pull", reply);
        EXPECT_EQ(m_harness.call("pull_model", { { "name", "m" } }).error(), expected);
    }
    // Bodies of failure statuses are never relayed as progress, not even those that are valid
    // JSON.
    EXPECT_TRUE(m_harness.app().events().empty());
}

TEST_F(ModelPull, BrokenStreamOrNoServerAnswersTheClientText)
{
    // The connection breaks in the middle of the second line. The first line was complete, so its
    // event has already reached the page, while the fragment is discarded.
    FakeReply cut = FakeReply::stream({ "{\"status\":\"pulling manifest\"}\n", "{\"status\":\"pull" });
    cut.cut = true;
    m_server.set_reply("POST", "/api/pull", cut);
    const auto broken = m_harness.call("pull_model", { { "name", "m" } });
    ASSERT_FALSE(broken);
    // The client's error text names the request path and is passed on as it is.
    EXPECT_NE(broken.error().find("/api/pull"), std::string::npos) << broken.error();
    EXPECT_EQ(event_payloads("model-pull-progress"), std::vector<std::string>{ R"({"status":"pulling manifest"})" });

    m_server.refuse_connections();
    const auto refused = m_harness.call("pull_model", { { "name", "m" } });
    ASSERT_FALSE(refused);
    EXPECT_NE(refused.error().find("refused"), std::string::npos) << refused.error();
}

TEST_F(ModelPull, AStatusLineWithoutEndFailsThePullPastSixtyFourMebibytes)
{
    // The first line ends properly and is relayed. The second never gets its newline and grows by
    // 4096 bytes at a time until it passes the limit.
    m_server.set_reply("POST", "/api/pull",
        FakeReply::endless(200, "{\"status\":\"pulling manifest\"}\n{\"status\":\"", std::string(4096, 'x')));
    // Some 64 MB cross the loopback: give a sanitizer build on a small machine its time.
    const auto result = m_harness.call("pull_model", { { "name", "m" } }, 120s);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "the server sent a line longer than 64 MiB");
    EXPECT_EQ(event_payloads("model-pull-progress"), std::vector<std::string>{ R"({"status":"pulling manifest"})" });
    // The server would go on sending forever, so the client has to close the connection itself.
    EXPECT_TRUE(m_server.wait_for_client_closes(1));
}

TEST_F(ModelPull, ErrorLineClosesTheConnectionWithoutReadingOn)
{
    FakeReply reply = FakeReply::stream({ "{\"error\":\"boom\"}\n", "{\"status\":\"never read\"}\n" });
    // The server holds back the second piece and keeps the connection open. A pull that read on
    // after the error line would hang until the 5 seconds are over.
    reply.stall_after = 1;
    m_server.set_reply("POST", "/api/pull", reply);
    EXPECT_EQ(m_harness.call("pull_model", { { "name", "m" } }, 5s).error(), "boom");
    EXPECT_TRUE(m_server.wait_for_client_closes(1, 2s));
}

TEST(DiskFull, MatchesThePhrasesInAnyAsciiCase)
{
    // The phrases may stand anywhere in the text, with other words before or after them.
    for (const char* text :
        { "no space left on device", "X: NOT ENOUGH SPACE ON THE DISK.", "errno ENOSPC", "Disk Full!" })
        EXPECT_TRUE(ollama::classify_disk_full(text)) << text;
    // Near misses must not match: "disk is full" has a word in between, "enosp c" a blank inside,
    // and "no space left" is only the start of a phrase.
    for (const char* text : { "", "no space left", "disk is full", "enosp c", "not enough memory" })
        EXPECT_FALSE(ollama::classify_disk_full(text)) << text;
}

} // namespace
} // namespace tolvane
