/*
 * Exercises the commands that list, remove and unload models against a scripted fake server. The
 * three commands treat trouble differently: a list turns a failure status into an empty list but
 * reports an unreadable answer, a removal reports failure statuses, and an unload answers null
 * whatever the server does. Tests set a reply, call the command and then check its answer together
 * with the recorded requests or closed connections. Both accumulate during a test, so indexes and
 * counts follow the order of the calls.
 */
#include "model_server_fixture.hpp"

namespace tolvane {
namespace {

using namespace std::chrono_literals;
using test::FakeReply;
using Clock = std::chrono::steady_clock;
using ModelList = test::ModelServerTest;

TEST_F(ModelList, AnswersNamesInServerOrderAndEmptyListsForOddShapesOrFailureStatuses)
{
    struct Case {
        const char* name;
        FakeReply reply;
        nlohmann::json expected;
    };
    // In the first case seven elements become four names. The number, the element without a name
    // and the bare string are dropped, while the empty name, the padded one and the duplicate stay
    // in place. The failure statuses give an empty list even when their body is not JSON.
    const std::vector<Case> cases = {
        { "names kept as given, bad elements skipped",
            FakeReply::text(200,
                R"({"models":[{"name":"b:latest"},{"name":7},{"model":"x"},"text",{"name":""},)"
                R"({"name":" a "},{"name":"b:latest","size":1}],"extra":true})",
                "application/json"),
            { "b:latest", "", " a ", "b:latest" } },
        { "models null", FakeReply::json(200, { { "models", nullptr } }), nlohmann::json::array() },
        { "models missing", FakeReply::json(200, nlohmann::json::object()), nlohmann::json::array() },
        { "models an object", FakeReply::json(200, { { "models", nlohmann::json::object() } }),
            nlohmann::json::array() },
        { "answer an array", FakeReply::json(200, nlohmann::json::array()), nlohmann::json::array() },
        { "500 with garbage", FakeReply::text(500, "garbage"), nlohmann::json::array() },
        { "503 busy", FakeReply::json(503, { { "error", "server busy" } }), nlohmann::json::array() },
        { "404 plain", FakeReply::plain_not_found(), nlohmann::json::array() },
    };
    for (const auto& c : cases) {
        m_server.set_reply("GET", "/api/tags", c.reply);
        const auto result = m_harness.call("list_models");
        ASSERT_TRUE(result) << c.name << ": " << result.error();
        EXPECT_EQ(*result, c.expected) << c.name;
    }
}

TEST_F(ModelList, UnreadableOrNonJsonListIsAnErrorNotAnEmptyList)
{
    FakeReply cut = FakeReply::text(200, R"({"models":[{"name":"a"})", "application/json");
    // The connection breaks off inside the JSON, so the part received must not pass for a shorter
    // list.
    cut.cut = true;
    // The last reply starts with a complete, valid list. Text after it still makes the whole
    // answer an error.
    for (const auto& reply : { FakeReply::text(200, "not json", "application/json"), cut, FakeReply::close(),
             FakeReply::text(200, "{\"models\":[]} trailing", "application/json") }) {
        m_server.set_reply("GET", "/api/tags", reply);
        const auto result = m_harness.call("list_models");
        ASSERT_FALSE(result) << result->dump();
        // The error names the request path, whichever way the answer was broken.
        EXPECT_NE(result.error().find("/api/tags"), std::string::npos) << result.error();
    }
}

TEST_F(ModelList, ALongListIsReadWholeAndOneWithoutEndIsRefusedPastEightMebibytes)
{
    std::vector<std::string> many;
    for (int i = 0; i < 5000; ++i)
        many.push_back("family-" + std::to_string(i) + ":latest");
    m_server.set_models(many);
    const auto long_list = m_harness.call("list_models");
    ASSERT_TRUE(long_list) << long_list.error();
    EXPECT_EQ(*long_list, nlohmann::json(many)) << "some 2 MB of list";

    FakeReply announced = FakeReply::endless(200, R"({"models":[)", R"({"name":"m:latest"},)");
    // This variant announces its length instead of sending chunks: 1 << 40 bytes, one tebibyte.
    // Both ways of framing a body must meet the same limit.
    announced.chunked = false;
    announced.content_length = std::uint64_t{ 1 } << 40;
    const std::vector<std::pair<const char*, FakeReply>> cases = {
        { "chunked without end", FakeReply::endless(200, R"({"models":[)", R"({"name":"m:latest"},)") },
        { "a terabyte announced", announced },
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const auto& [name, reply] = cases[i];
        m_server.set_reply("GET", "/api/tags", reply);
        const auto result = m_harness.call("list_models", nlohmann::json::object(), 30s);
        // The answer could be megabytes long, so a failure prints only its first 100 characters.
        ASSERT_FALSE(result) << name << ": " << result->dump().substr(0, 100);
        EXPECT_EQ(result.error(), "Model list too large: more than 8 MiB from the model server") << name;
        // Closed connections are counted over the whole test, so the first case waits for 1 and
        // the second for 2. The close shows that the client gave up on the rest of the body.
        EXPECT_TRUE(m_server.wait_for_client_closes(i + 1)) << name;
    }
}

TEST_F(ModelList, ListsTheModelsAServerReallyHas)
{
    m_server.set_models({ "llama3.2:latest", "nomic-embed-text:latest" });
    EXPECT_EQ(m_harness.call("list_models").value(), nlohmann::json({ "llama3.2:latest", "nomic-embed-text:latest" }));
    ASSERT_EQ(m_server.requests().size(), 1U);
    EXPECT_EQ(m_server.requests()[0].method, "GET");
    EXPECT_EQ(m_server.requests()[0].body, "");
}

TEST_F(ModelList, WithoutListenerListFailsAndUnloadStillAnswersNull)
{
    m_server.refuse_connections();
    const auto list = m_harness.call("list_models");
    ASSERT_FALSE(list);
    EXPECT_NE(list.error().find("refused"), std::string::npos) << list.error();
    const auto start = Clock::now();
    EXPECT_EQ(m_harness.call("ollama_unload", { { "model", "llama3.2" } }).value(), nullptr);
    // A refused connection must end the unload at once, well before the five seconds it grants a
    // silent server.
    EXPECT_LT(Clock::now() - start, 2s);
}

using ModelRemoval = test::ModelServerTest;

TEST_F(ModelRemoval, SendsTheNameAsGivenAndMapsFailureStatuses)
{
    m_server.set_models({ "llama3.2:latest" });
    EXPECT_EQ(m_harness.call("remove_model", { { "name", "llama3.2:latest" } }).value(), nullptr);
    EXPECT_TRUE(m_server.models().empty());

    // The list is empty by now, so this removal fails with 404. The blanks and the capital letter
    // are there to show in the recorded body that the name is not normalized.
    const auto missing = m_harness.call("remove_model", { { "name", " Llama3.2 " } });
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), "Remove failed: HTTP 404 Not Found");

    m_server.set_reply("DELETE", "/api/delete", FakeReply::text(500, "{\"error\":\"boom\"}"));
    EXPECT_EQ(
        m_harness.call("remove_model", { { "name", "x" } }).error(), "Remove failed: HTTP 500 Internal Server Error");
    // 299 has no standard meaning but lies in the 2xx range, which is enough for success. The body
    // is not looked at.
    m_server.set_reply("DELETE", "/api/delete", FakeReply::text(299, "ignored"));
    EXPECT_EQ(m_harness.call("remove_model", { { "name", "x" } }).value(), nullptr);

    const auto requests = m_server.requests();
    // Four calls reached the server in order, so index 0 is the successful removal and index 1 the
    // one with the padded name.
    ASSERT_EQ(requests.size(), 4U);
    EXPECT_EQ(requests[0].method, "DELETE");
    EXPECT_EQ(requests[0].target, "/api/delete");
    EXPECT_EQ(requests[0].content_type, "application/json");
    EXPECT_EQ(requests[0].body, R"({"name":"llama3.2:latest"})");
    EXPECT_EQ(requests[1].body, R"({"name":" Llama3.2 "})");
}

TEST_F(ModelRemoval, SuccessDoesNotWaitForABodyThatNeverEnds)
{
    FakeReply endless = FakeReply::stream({ "partial" });
    // The server stalls after the first piece, so "never" is not sent and the body stays open. The
    // answer has to come from the status alone, within the 3 seconds the call is given.
    endless.stall_after = 1;
    endless.pieces.push_back("never");
    m_server.set_reply("DELETE", "/api/delete", endless);
    EXPECT_EQ(m_harness.call("remove_model", { { "name", "x" } }, 3s).value(), nullptr);
}

TEST_F(ModelRemoval, BadArgumentsSendNothing)
{
    EXPECT_EQ(m_harness.call("remove_model").error(),
        "invalid args `name` for command `remove_model`: command remove_model missing required key name");
    // A wrong type is refused like a missing key, before any request is made. Null does not count
    // as an empty name either.
    EXPECT_FALSE(m_harness.call("remove_model", { { "name", 3 } }));
    EXPECT_FALSE(m_harness.call("ollama_unload", { { "model", nullptr } }));
    EXPECT_TRUE(m_server.requests().empty());
}

using ModelUnload = test::ModelServerTest;

TEST_F(ModelUnload, SendsTheExactUnloadBodyAndSkipsOnlyTheEmptyName)
{
    m_server.set_models({ "llama3.2" });
    // An empty name answers null without a request, whereas the single blank below is sent as it
    // is.
    EXPECT_EQ(m_harness.call("ollama_unload", { { "model", "" } }).value(), nullptr);
    EXPECT_TRUE(m_server.requests().empty());

    EXPECT_EQ(m_harness.call("ollama_unload", { { "model", "llama3.2" } }).value(), nullptr);
    EXPECT_EQ(m_harness.call("ollama_unload", { { "model", " " } }).value(), nullptr);
    const auto requests = m_server.requests();
    ASSERT_EQ(requests.size(), 2U);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].target, "/api/generate");
    EXPECT_EQ(requests[0].content_type, "application/json");
    // The whole text is compared, so the body must keep its keys in alphabetical order and hold no
    // blanks between them.
    EXPECT_EQ(requests[0].body, R"({"keep_alive":0,"model":"llama3.2","prompt":"","stream":false})");
    EXPECT_EQ(requests[1].body, R"({"keep_alive":0,"model":" ","prompt":"","stream":false})");
}

TEST_F(ModelUnload, FailureStatusesAndBrokenAnswersStillAnswerNull)
{
    // An unknown model, a server error and a connection closed without an answer all end in null,
    // so the caller cannot tell them from success.
    for (const auto& reply : { FakeReply::model_not_found("x"), FakeReply::text(500, "boom"), FakeReply::close() }) {
        m_server.set_reply("POST", "/api/generate", reply);
        EXPECT_EQ(m_harness.call("ollama_unload", { { "model", "x" } }).value(), nullptr);
    }
}

TEST_F(ModelUnload, SilentServerIsAbandonedAfterFiveSeconds)
{
    m_server.set_reply("POST", "/api/generate", FakeReply::hang());
    const auto start = Clock::now();
    // The harness waits up to 10 seconds, longer than the command's own limit, so the null comes
    // from the command giving up.
    EXPECT_EQ(m_harness.call("ollama_unload", { { "model", "x" } }, 10s).value(), nullptr);
    const auto elapsed = Clock::now() - start;
    // The lower bound leaves 100 ms of tolerance below five seconds, and the upper one leaves two
    // seconds for a slow machine.
    EXPECT_GE(elapsed, 4900ms);
    EXPECT_LT(elapsed, 7s);
    // The connection is closed when the limit passes, not left to the server.
    EXPECT_TRUE(m_server.wait_for_client_closes(1, 2s));
}

} // namespace
} // namespace tolvane
