/*
 * Checks how the commands for one fixed embedding model look it up in the server's model list,
 * pull it and report progress. Each fixture test sets the fake server's models or replies, calls a
 * command through the harness, then inspects the answer, the recorded requests and the emitted
 * events. Replies and recorded requests carry over between calls within a test, so later counts
 * include earlier steps.
 */
#include "model_server_fixture.hpp"
#include "runtime/ollama/embedding_model.hpp"

namespace tolvane {
namespace {

using test::FakeReply;
using EmbeddingModel = test::ModelServerTest;

TEST(EmbeddingModelName, MatchesTheNameAloneOrWithAnyTag)
{
    for (const char* name :
        { "nomic-embed-text", "nomic-embed-text:latest", "nomic-embed-text:v1.5", "nomic-embed-text:" })
        EXPECT_TRUE(ollama::is_embedding_model_name(name)) << name;
    // Only a colon may follow the name: "-v2" makes it another model. Case, a leading blank and a
    // library prefix all count as differences.
    for (const char* name : { "nomic-embed-text-v2", "nomic-embed-textual", "NOMIC-EMBED-TEXT",
             "library/nomic-embed-text", " nomic-embed-text", "nomic-embed-tex", "" })
        EXPECT_FALSE(ollama::is_embedding_model_name(name)) << name;
}

TEST_F(EmbeddingModel, PresenceFollowsTheServersList)
{
    const std::vector<std::pair<std::vector<std::string>, bool>> cases = {
        { { "llama3.2:latest", "nomic-embed-text:latest" }, true },
        { { "nomic-embed-text" }, true },
        { { "nomic-embed-text-v2-moe:latest", "Nomic-Embed-Text:latest" }, false },
        { {}, false },
    };
    for (const auto& [models, expected] : cases) {
        m_server.set_models(models);
        EXPECT_EQ(m_harness.call("check_embedding_model").value(), expected);
    }
}

TEST_F(EmbeddingModel, FailureStatusIsAbsentButABrokenListIsAnError)
{
    m_server.set_reply("GET", "/api/tags", FakeReply::json(503, { { "error", "busy" } }));
    EXPECT_EQ(m_harness.call("check_embedding_model").value(), false);
    // A 200 answer that is not JSON leaves presence unknown, so ensure passes the error on instead
    // of pulling.
    m_server.set_reply("GET", "/api/tags", FakeReply::text(200, "<html>", "text/html"));
    EXPECT_FALSE(m_harness.call("check_embedding_model"));
    EXPECT_FALSE(m_harness.call("ensure_embedding_model"));
    EXPECT_TRUE(m_server.requests_to("/api/pull").empty());
}

TEST_F(EmbeddingModel, EnsurePullsOnlyWhenMissingAndInstallAlwaysPulls)
{
    m_server.set_models({ "nomic-embed-text:latest" });
    EXPECT_EQ(m_harness.call("ensure_embedding_model").value(), nullptr);
    // The single request is the list lookup, which was enough to answer null.
    EXPECT_EQ(m_server.requests().size(), 1U);
    EXPECT_TRUE(m_server.requests_to("/api/pull").empty());

    EXPECT_EQ(m_harness.call("install_embedding_model").value(), nullptr);
    const auto pulls = m_server.requests_to("/api/pull");
    ASSERT_EQ(pulls.size(), 1U);
    EXPECT_EQ(pulls[0].body, R"({"name":"nomic-embed-text","stream":true})");
    const auto events = event_payloads("embedding-model-progress");
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back(), R"({"status":"success"})");
    EXPECT_TRUE(event_payloads("model-pull-progress").empty());

    // A list that fails counts as absent, so ensure pulls.
    m_server.set_reply("GET", "/api/tags", FakeReply::json(503, { { "error", "busy" } }));
    EXPECT_EQ(m_harness.call("ensure_embedding_model").value(), nullptr);
    EXPECT_EQ(m_server.requests_to("/api/pull").size(), 2U);
    // Four in all: one list request from the first ensure, one pull from install, which does not
    // consult the list, then a list request and a pull from the last ensure.
    EXPECT_EQ(m_server.requests().size(), 4U);
}

TEST_F(EmbeddingModel, PullErrorsComeBackUnmapped)
{
    // The body holds a disk-full phrase on purpose: pull_model would turn it into its disk-space
    // code, while these commands report the plain status.
    m_server.set_reply("POST", "/api/pull", FakeReply::text(404, "no space left on device"));
    EXPECT_EQ(m_harness.call("install_embedding_model").error(), "Pull failed: HTTP 404 Not Found");
    EXPECT_EQ(m_harness.call("ensure_embedding_model").error(), "Pull failed: HTTP 404 Not Found");

    m_server.set_reply("POST", "/api/pull",
        FakeReply::lines({ { { "status", "pulling manifest" } }, { { "error", "no space left on device" } } }));
    // An error line inside a 200 stream becomes the answer word for word, and only the line before
    // it is emitted as an event.
    EXPECT_EQ(m_harness.call("install_embedding_model").error(), "no space left on device");
    EXPECT_EQ(
        event_payloads("embedding-model-progress"), std::vector<std::string>{ R"({"status":"pulling manifest"})" });
}

} // namespace
} // namespace tolvane
