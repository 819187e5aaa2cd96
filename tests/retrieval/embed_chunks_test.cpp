/*
 * Runs the embedding and chunk selection commands end to end against a temporary database and a
 * fake model server. Embedding takes the chunks of a path that have no vector yet, sends them in
 * batches of up to 32, stores each answer and reports progress. A typical test stores a document,
 * sets the server's replies, calls a command through the harness, then checks requests, events and
 * stored vectors. Cancel marks are kept per path outside the fixture and stay until they are
 * cleared.
 */
#include "db/doc_index.hpp"
#include "db/document_store.hpp"
#include "db/embedding_store.hpp"
#include "fakes/fake_model_server.hpp"
#include "ingest/indexing_cancel_set.hpp"
#include "support/call_harness.hpp"
#include "support/temp_dir.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace tolvane::retrieval {
namespace {

using test::FakeReply;
using test::RecordedRequest;

// A data folder, a fake model server with the embedding model installed, and a harness that calls the
// commands as the page does.
class EmbedChunks : public ::testing::Test {
protected:
    // The members are built before SetUp runs, so the data folder is already redirected when the
    // database opens.
    void SetUp() override
    {
        m_server.set_models({ "nomic-embed-text" });
        ASSERT_TRUE(db::open_doc_index());
    }
    // The cancel mark outlives the fixture; left behind, it would stop the next test in this
    // process that embeds the same path.
    void TearDown() override { ingest::clear_indexing_cancel(PATH); }

    // The quotes and non-ASCII letters make each text pass through JSON escaping and UTF-8 on its
    // way to the server.
    static std::vector<std::string> chunk_texts(std::size_t count, const std::string& prefix = "chunk")
    {
        std::vector<std::string> chunks;
        for (std::size_t i = 0; i < count; ++i)
            chunks.push_back(fmt::format("{} {} \"quoted\" ünï", prefix, i));
        return chunks;
    }

    static void store(const std::string& path, const std::vector<std::string>& chunks)
    {
        auto stored = db::store_indexed_document(path, 1, 2, "text", nlohmann::json(chunks).dump(), chunks.size());
        ASSERT_TRUE(stored) << stored.error();
    }

    CommandResult embed(const std::string& path = PATH) { return m_harness.call("embed_chunks", { { "path", path } }); }

    // Returns done and total of each progress event in order, and checks on the way that the event
    // names the path and has exactly three fields.
    std::vector<std::pair<std::uint64_t, std::uint64_t>> progress()
    {
        std::vector<std::pair<std::uint64_t, std::uint64_t>> seen;
        for (const auto& event : m_harness.app().events_named("embed-progress")) {
            EXPECT_EQ(event.payload["path"], PATH);
            EXPECT_EQ(event.payload.size(), 3U);
            seen.emplace_back(event.payload["done"].get<std::uint64_t>(), event.payload["total"].get<std::uint64_t>());
        }
        return seen;
    }

    // Counts what is really in the database, not what the command reported. A stored empty vector
    // counts too, since only its presence is asked for.
    std::size_t embedded_count(const std::string& path = PATH) const
    {
        const auto loaded = db::load_chunks_with_embeddings(path);
        EXPECT_TRUE(loaded);
        std::size_t count = 0;
        // After a failed load, already reported by the check above, this loops over an empty list
        // instead of reading a missing value.
        for (const auto& chunk : loaded.value_or(std::vector<db::ChunkWithEmbedding>{}))
            count += chunk.embedding.has_value();
        return count;
    }

    static constexpr const char* PATH = "/docs/report.pdf";
    test::ScopedDataHome m_home;
    test::FakeModelServer m_server;
    // Has to follow m_server, whose address it takes, and comes before the harness, so the address
    // is set before a command can run.
    test::ScopedModelServerAddress m_address{ m_server.address() };
    test::CallHarness m_harness;
};

TEST_F(EmbedChunks, SendsBatchesOf32WithExactBodiesAndReportsEachStoredBatch)
{
    // One more than a batch holds: the first request carries 32 texts and the second just one.
    const auto chunks = chunk_texts(33);
    store(PATH, chunks);
    auto result = embed();
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(*result, 33);

    const auto requests = m_server.requests_to("/api/embed");
    ASSERT_EQ(requests.size(), 2U);
    const std::vector<std::string> first(chunks.begin(), chunks.begin() + 32);
    // Compared as text, so the order of the keys counts: dump writes them sorted, input before
    // model.
    EXPECT_EQ(requests[0].body, nlohmann::json({ { "input", first }, { "model", "nomic-embed-text" } }).dump());
    EXPECT_EQ(requests[1].body, R"({"input":["chunk 32 \"quoted\" ünï"],"model":"nomic-embed-text"})");
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].content_type, "application/json");
    EXPECT_EQ(progress(), (std::vector<std::pair<std::uint64_t, std::uint64_t>>{ { 32, 33 }, { 33, 33 } }));

    const auto loaded = *db::load_chunks_with_embeddings(PATH);
    ASSERT_EQ(loaded.size(), 33U);
    // A chunk without a vector gives size 0 here and fails the check.
    for (const auto& chunk : loaded)
        EXPECT_EQ(chunk.embedding.value_or(std::vector<float>{}).size(), 768U);

    // Nothing is left to embed: no request, no event.
    EXPECT_EQ(*embed(), 0);
    EXPECT_EQ(m_server.requests_to("/api/embed").size(), 2U);
    EXPECT_EQ(progress().size(), 2U);
}

TEST_F(EmbedChunks, PathWithoutDocumentAnswersZeroWithoutARequest)
{
    EXPECT_EQ(*embed("/never/indexed.txt"), 0);
    EXPECT_TRUE(m_server.requests().empty());
}

TEST_F(EmbedChunks, CancelWhileABatchIsInFlightStoresItThenStopsAndTheNextCallResumes)
{
    store(PATH, chunk_texts(70));
    int requests = 0;
    m_server.set_handler("POST", "/api/embed", [&](const RecordedRequest& request) {
        // Sets the mark while batch 2 is being answered. Its 32 vectors are still stored, which
        // makes 64 of 70, and the third batch is not sent.
        if (++requests == 2)
            ingest::cancel_indexing(PATH);
        const auto body = nlohmann::json::parse(request.body);
        return FakeReply::json(
            200, { { "embeddings", std::vector<std::vector<float>>(body["input"].size(), { 1.0f }) } });
    });
    ::testing::internal::CaptureStderr();
    auto cancelled = embed();
    const std::string lines = ::testing::internal::GetCapturedStderr();
    ASSERT_FALSE(cancelled);
    EXPECT_EQ(cancelled.error(), "indexing_cancelled");
    EXPECT_NE(lines.find("[Tolvane embed] batch 2 — 32 embeddings stored (64 / 70 total) for /docs/report.pdf\n"
                         "[Tolvane embed] cancelled after batch 2 — path=/docs/report.pdf\n"),
        std::string::npos)
        << lines;
    EXPECT_EQ(embedded_count(), 64U);
    EXPECT_EQ(progress(), (std::vector<std::pair<std::uint64_t, std::uint64_t>>{ { 32, 70 }, { 64, 70 } }));

    // While the path stays cancelled, a new call stops before sending anything.
    EXPECT_EQ(embed().error(), "indexing_cancelled");
    EXPECT_EQ(requests, 2);

    ingest::clear_indexing_cancel(PATH);
    // 70 chunks less the 64 stored leave 6, which fit in one request. Progress counts only the
    // chunks of this call, so its last event says 6 of 6.
    EXPECT_EQ(*embed(), 6);
    EXPECT_EQ(requests, 3);
    // The third request starts at chunk 64, the first one without a vector, so stored chunks are
    // not sent again.
    EXPECT_EQ(nlohmann::json::parse(m_server.requests_to("/api/embed")[2].body)["input"][0], chunk_texts(70)[64]);
    EXPECT_EQ(progress().back(), (std::pair<std::uint64_t, std::uint64_t>{ 6, 6 }));
}

TEST_F(EmbedChunks, BadAnswersFailTheBatchAndKeepEarlierBatches)
{
    struct Case {
        const char* name;
        FakeReply reply;
        std::string error;
    };
    // Each reply here answers the second batch. With 40 chunks that batch holds 8, hence the 8
    // expected in the first error.
    const std::vector<Case> cases = {
        { "wrong count", FakeReply::json(200, { { "embeddings", { { 1.0 } } } }),
            "Batch 2: expected 8 embeddings, got 1" },
        { "missing field", FakeReply::json(200, { { "embedding", nlohmann::json::array() } }),
            "No embeddings field in Ollama response" },
        { "not an array", FakeReply::json(200, { { "embeddings", "none" } }),
            "No embeddings field in Ollama response" },
        { "failure status", FakeReply::plain_not_found(), "Embed request failed: HTTP 404 Not Found" },
        { "server error", FakeReply::json(500, { { "error", "boom" } }),
            "Embed request failed: HTTP 500 Internal Server Error" },
    };
    for (const auto& c : cases) {
        // Storing the path again with other texts has to leave all 40 chunks without vectors;
        // otherwise the vectors of the last case would shift the batches.
        store(PATH, chunk_texts(40, c.name));
        // Replies are used in the order they are queued: a good one for batch 1, then the bad one.
        m_server.queue_reply("POST", "/api/embed",
            FakeReply::json(200, { { "embeddings", std::vector<std::vector<float>>(32, { 0.5f }) } }));
        m_server.queue_reply("POST", "/api/embed", c.reply);
        auto result = embed();
        ASSERT_FALSE(result) << c.name;
        EXPECT_EQ(result.error(), c.error) << c.name;
        // The failed batch stores nothing, and the 32 vectors of the batch before it stay.
        EXPECT_EQ(embedded_count(), 32U) << c.name;
    }
}

TEST_F(EmbedChunks, UnreadableAnswerOrNoServerFailsWithTheClientsText)
{
    store(PATH, chunk_texts(3));
    m_server.queue_reply("POST", "/api/embed", FakeReply::text(200, "not json"));
    auto garbled = embed();
    ASSERT_FALSE(garbled);
    // The wording is left open; only an empty error text would fail.
    EXPECT_FALSE(garbled.error().empty());
    m_server.refuse_connections();
    auto refused = embed();
    ASSERT_FALSE(refused);
    EXPECT_FALSE(refused.error().empty());
    EXPECT_EQ(embedded_count(), 0U);
}

TEST_F(EmbedChunks, NonNumbersAreLeftOutOfAVectorAndANonArrayElementIsAnEmptyVector)
{
    store(PATH, chunk_texts(2));
    m_server.queue_reply("POST", "/api/embed",
        FakeReply::json(200, nlohmann::json::parse(R"({"embeddings": [[1, "x", 2.5, null], {"a": 1}]})")));
    // The first vector keeps 1 and 2.5, and the object in second place becomes an empty vector.
    // Both are stored, so the answer is 2.
    EXPECT_EQ(*embed(), 2);
    const auto loaded = *db::load_chunks_with_embeddings(PATH);
    EXPECT_EQ(loaded[0].embedding, (std::vector<float>{ 1.0f, 2.5f }));
    EXPECT_EQ(loaded[1].embedding, std::vector<float>{});
}

TEST_F(EmbedChunks, ClearingTheCacheMidJobNeverAttachesLateVectorsToANewDocument)
{
    store(PATH, chunk_texts(40, "old"));
    int requests = 0;
    m_server.set_handler("POST", "/api/embed", [&](const RecordedRequest& request) {
        // While the first batch of the old document is being answered, the cache is emptied and
        // another document of the same size is stored. Were the old row ids given out again and
        // trusted alone, the late vectors would land on the new chunks.
        if (++requests == 1) {
            EXPECT_TRUE(db::clear_doc_cache());
            store("/docs/new.txt", chunk_texts(40, "new"));
        }
        const auto body = nlohmann::json::parse(request.body);
        return FakeReply::json(
            200, { { "embeddings", std::vector<std::vector<float>>(body["input"].size(), { 1.0f }) } });
    });
    auto result = embed();
    ASSERT_TRUE(result) << result.error();
    // The old job ends without an error although its rows are gone, and all 40 new chunks still
    // wait for a vector.
    EXPECT_EQ(db::list_unembedded_chunks("/docs/new.txt")->size(), 40U);
    EXPECT_EQ(embedded_count("/docs/new.txt"), 0U);
}

TEST_F(EmbedChunks, CancelledBeforeTheStartSendsNothing)
{
    store(PATH, chunk_texts(3));
    // Cancelling twice is allowed and answers null both times; the marks do not add up, as the
    // single clear below lifts them.
    EXPECT_EQ(*m_harness.call("cancel_indexing_path", { { "path", PATH } }), nullptr);
    EXPECT_EQ(*m_harness.call("cancel_indexing_path", { { "path", PATH } }), nullptr);
    EXPECT_EQ(embed().error(), "indexing_cancelled");
    EXPECT_EQ(embed("/DOCS/REPORT.PDF"), 0); // another spelling is another path
    EXPECT_EQ(*m_harness.call("clear_indexing_cancel", { { "path", PATH } }), nullptr);
    EXPECT_EQ(*embed(), 3);
    // Only the call after the clear reached the server, with its three chunks in one request.
    EXPECT_TRUE(m_server.requests_to("/api/embed").size() == 1U);
}

TEST_F(EmbedChunks, AnAnswerWithoutEndIsRefusedPastSixteenMebibytes)
{
    store(PATH, chunk_texts(3));
    // The start of a valid answer followed by the same number over and over, so that neither a
    // syntax error nor the end of the stream can stop the reading, only its size.
    FakeReply endless = FakeReply::stream({ R"({"embeddings":[[)", "0.125," });
    endless.repeat_last = true;
    m_server.set_reply("POST", "/api/embed", endless);
    const auto result = m_harness.call("embed_chunks", { { "path", PATH } }, std::chrono::seconds(30));
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "Embed answer too large: more than 16 MiB from the model server");
    // The server would go on sending, so the client has to be the one that closes the connection.
    EXPECT_TRUE(m_server.wait_for_client_closes(1));
    EXPECT_EQ(embedded_count(), 0U);
}

// The page cancels the path when the file is removed: a request the server never answers, or answers
// without end, no longer holds the call, and its connection is closed.
TEST_F(EmbedChunks, CancellingThePathEndsARequestThatIsNotAnswered)
{
    std::vector<std::string> trickle = { R"({"embeddings":[[)" };
    // 2999 pieces sent 20 ms apart last about a minute, far longer than the 5 seconds allowed for
    // the cancelled call.
    trickle.resize(3000, "0.125,");
    const std::vector<std::pair<const char*, FakeReply>> cases = {
        { "never answers", FakeReply::hang() },
        { "answers without end", FakeReply::stream(trickle, std::chrono::milliseconds(20)) },
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const auto& [name, reply] = cases[i];
        store(PATH, chunk_texts(3, name));
        m_server.set_reply("POST", "/api/embed", reply);
        // Started without waiting for the outcome, so this thread is free to cancel while the
        // request is open.
        auto outcome = m_harness.start("embed_chunks", { { "path", PATH } });
        // A cancel that came before the request would stop the call without sending anything,
        // which is another case. The server's count runs on over both cases, hence i + 1.
        ASSERT_TRUE(m_server.wait_for_requests(i + 1)) << name;
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(*m_harness.call("cancel_indexing_path", { { "path", PATH } }), nullptr);
        const auto answer = outcome->wait(std::chrono::seconds(5));
        const std::string lines = ::testing::internal::GetCapturedStderr();
        ASSERT_FALSE(answer) << name;
        EXPECT_EQ(answer.error(), "indexing_cancelled") << name;
        EXPECT_NE(lines.find("[Tolvane embed] cancelled during a request — path=/docs/report.pdf\n"), std::string::npos)
            << lines;
        EXPECT_TRUE(m_server.wait_for_client_closes(i + 1)) << name;
        EXPECT_EQ(embedded_count(), 0U) << name;
        // With the mark still set, the next case would end before it sends its request.
        ingest::clear_indexing_cancel(PATH);
    }
}

// hybrid_select_chunks end to end: rows from the index, the question embedded by the fake.
class HybridCommand : public EmbedChunks { };

TEST_F(HybridCommand, AnswersExcerptsWithTheSemanticScoreWhenTheQuestionEmbeds)
{
    std::vector<std::string> chunks = chunk_texts(6);
    chunks[4] = "the answer is here";
    store(PATH, chunks);
    ASSERT_TRUE(embed());
    // The fake embeds equal texts equally, so the chunk that is the question has cosine 1.
    auto answer = m_harness.call("hybrid_select_chunks", { { "path", PATH }, { "query", chunks[4] }, { "topN", 1 } });
    ASSERT_TRUE(answer) << answer.error();
    ASSERT_EQ(answer->size(), 1U);
    const auto& excerpt = (*answer)[0];
    // Chunk 4 matches best, and its neighbours 3 and 5 are joined to it with line feeds, which
    // makes three chunks in one excerpt.
    EXPECT_EQ(excerpt["text"], chunks[3] + "\n" + chunks[4] + "\n" + chunks[5]);
    EXPECT_EQ(excerpt["chunk_count"], 3);
    EXPECT_EQ(excerpt["has_neighbor"], true);
    EXPECT_EQ(excerpt["page_start"], 1);
    EXPECT_EQ(excerpt["section_title"], nullptr);
    // The small allowance covers float rounding in the cosine, which may come out just below 1.
    EXPECT_GE(excerpt["debug_max_hybrid"].get<double>(), 6.0 - 1e-5);
    EXPECT_EQ(m_server.requests_to("/api/embed").back().body,
        R"({"input":["the answer is here"],"model":"nomic-embed-text"})");
}

TEST_F(HybridCommand, FallsBackToLexicalScoresWhenTheQuestionCannotBeEmbedded)
{
    std::vector<std::string> chunks = chunk_texts(5);
    chunks[2] = "invoice total";
    store(PATH, chunks);
    // The document was never embedded, so neither the chunks nor the question have a vector and
    // words alone decide.
    m_server.refuse_connections();
    ::testing::internal::CaptureStderr();
    auto answer = m_harness.call("hybrid_select_chunks", { { "path", PATH }, { "query", "invoice?" }, { "topN", 1 } });
    const std::string trace = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_NE(trace.find("embedded=0/5 semantic=false"), std::string::npos) << trace;
    ASSERT_EQ(answer->size(), 1U);
    EXPECT_EQ((*answer)[0]["text"], chunks[1] + "\n" + chunks[2] + "\n" + chunks[3]);
    // Only chunk 2 holds the word invoice, and the question mark in the query does not prevent the
    // match. Comparing the dumped text also requires the number to be written as 1.0 and not as 1.
    EXPECT_EQ((*answer)[0]["debug_max_hybrid"].dump(), "1.0");
}

TEST_F(HybridCommand, UnindexedPathAnswersAnEmptyListWithoutARequest)
{
    auto answer = m_harness.call("hybrid_select_chunks", { { "path", "/none" }, { "query", "q" }, { "topN", 6 } });
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_EQ(*answer, nlohmann::json::array());
    EXPECT_TRUE(m_server.requests().empty());
    // The same path with topN 6 gave an empty list, so this failure comes from the negative number
    // alone.
    auto negative = m_harness.call("hybrid_select_chunks", { { "path", "/none" }, { "query", "q" }, { "topN", -1 } });
    ASSERT_FALSE(negative);
    EXPECT_TRUE(negative.error().starts_with("invalid args `topN` for command `hybrid_select_chunks`: "));
}

} // namespace
} // namespace tolvane::retrieval
