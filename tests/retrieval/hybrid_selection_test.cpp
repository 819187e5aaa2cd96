/*
 * Runs small hand-built documents through scoring, ranking, selection and merging, and compares
 * the results exactly, floats included. Rows are turned into a chunk table by `table_of`, with or
 * without a question vector, and then go either to `score_candidates` alone or through the whole
 * of `hybrid_select`. Expected scores rest on one rule: five times the cosine plus the lexical
 * score. The trace that selection writes to stderr is compared as text, so a change to its wording
 * or number format fails here too. The last test stands apart and covers how floats are written to
 * JSON.
 */
#include "chunk_table_of.hpp"
#include "commands/doc_index_commands.hpp"
#include "retrieval/hybrid_selection.hpp"

#include <gtest/gtest.h>

namespace tolvane::retrieval {
namespace {

// The three empty fields are page start, page end and section title, so a row built here can score
// only through its text and its embedding.
db::ChunkWithEmbedding row(std::string text, std::optional<std::vector<float>> embedding = std::nullopt)
{
    return { std::move(text), std::nullopt, std::nullopt, std::nullopt, std::move(embedding) };
}

// The number in each text shows which chunks ended up in a merged excerpt, and in what order.
std::vector<db::ChunkWithEmbedding> plain_rows(std::size_t count)
{
    std::vector<db::ChunkWithEmbedding> rows;
    for (std::size_t i = 0; i < count; ++i)
        rows.push_back(row("filler " + std::to_string(i)));
    return rows;
}

// Takes the scores by value because sorting reorders them; the caller's vector stays in chunk
// order and can still be read by chunk index.
std::vector<std::size_t> order_of(std::vector<ScoredChunk> scored)
{
    sort_scored_chunks(scored);
    std::vector<std::size_t> order;
    for (const auto& chunk : scored)
        order.push_back(chunk.index);
    return order;
}

TEST(HybridScore, SemanticPartWeighsFiveTimesTheCosineAddedToTheLexicalScore)
{
    // With the question vector (1, 0), row 0 has two matches and a cosine of 0, giving 2. Row 1
    // has no match and a cosine of 1, giving 5. Row 2 gets about 5 * 0.707 + 1 = 4.54. Row 3 has
    // no embedding and row 4 has three dimensions against two, so both keep only their lexical 1
    // and tie, and the lower index goes first.
    const std::vector<db::ChunkWithEmbedding> rows = {
        row("invoice invoice", std::vector<float>{ 0, 1 }),
        row("nothing", std::vector<float>{ 1, 0 }),
        row("invoice", std::vector<float>{ 1, 1 }),
        row("invoice", std::nullopt),
        row("invoice", std::vector<float>{ 1, 0, 0 }),
    };
    const auto scored = score_candidates("invoice", table_of(rows, QueryVector({ 1, 0 })));
    EXPECT_EQ(scored[0].hyb, 2.0f);
    EXPECT_EQ(scored[1].hyb, 5.0f);
    // Spelled out as dot product over the product of the two roots, because another form of the
    // same value could round differently and fail the exact comparison.
    EXPECT_EQ(scored[2].sem, 1.0f / (std::sqrt(1.0f) * std::sqrt(2.0f)));
    EXPECT_EQ(scored[2].hyb, 5.0f * scored[2].sem + 1.0f);
    EXPECT_EQ(scored[3].hyb, 1.0f);
    EXPECT_EQ(scored[4].hyb, 1.0f);
    EXPECT_EQ(order_of(scored), (std::vector<std::size_t>{ 1, 2, 0, 3, 4 }));
    // Without a question vector the ranking is lexical.
    EXPECT_EQ(order_of(score_candidates("invoice", table_of(rows))), (std::vector<std::size_t>{ 0, 2, 3, 4, 1 }));
}

TEST(HybridSelection, EqualScoresRankByIndex)
{
    auto rows = plain_rows(8);
    // Both query words are stop words, so all eight chunks score zero and only the index decides.
    // Chunks 0 and 1 become primaries, and chunk 2 joins as the neighbour of 1.
    const auto excerpts = hybrid_select("the and", table_of(rows), 2);
    ASSERT_EQ(excerpts.size(), 1U);
    EXPECT_EQ(excerpts[0].text, "filler 0\nfiller 1\nfiller 2");
    EXPECT_TRUE(excerpts[0].has_neighbor);
}

TEST(HybridSelection, NeighboursJoinPrimariesAndAdjacentRunsMerge)
{
    // `runs` and `has_neighbor` are parallel, with one entry per expected excerpt. The number of
    // primaries also serves as the top-n passed to the selection.
    struct Case {
        const char* name;
        std::vector<std::size_t> primaries;
        std::size_t count;
        std::vector<std::vector<std::size_t>> runs;
        std::vector<bool> has_neighbor;
    };
    // In the first case 3 brings in 2 and 4, and 5 brings in 4 and 6; the shared chunk 4 appears
    // once and closes the gap, leaving one run. In the last case each neighbour is already a
    // primary, so the flag stays false.
    const Case cases[] = {
        { "primaries 3 and 5 of 10", { 3, 5 }, 10, { { 2, 3, 4, 5, 6 } }, { true } },
        { "first and last chunk", { 0, 9 }, 10, { { 0, 1 }, { 8, 9 } }, { true, true } },
        { "far apart", { 1, 7 }, 10, { { 0, 1, 2 }, { 6, 7, 8 } }, { true, true } },
        { "neighbours of neighbours are not added", { 4 }, 10, { { 3, 4, 5 } }, { true } },
        { "every chunk a primary", { 0, 1, 2 }, 3, { { 0, 1, 2 } }, { false } },
    };
    for (const auto& c : cases) {
        std::vector<db::ChunkWithEmbedding> rows;
        for (std::size_t i = 0; i < c.count; ++i) {
            const bool primary = std::find(c.primaries.begin(), c.primaries.end(), i) != c.primaries.end();
            // Only the intended primaries contain the query word, so they score 1 and the others
            // 0, and a top-n equal to their number picks exactly them.
            rows.push_back(row(std::to_string(i) + (primary ? " target" : "")));
        }
        const auto excerpts = hybrid_select("target", table_of(rows), c.primaries.size());
        // Stops the test on a wrong count, since the loop below uses the same index for the
        // excerpts and the expected runs.
        ASSERT_EQ(excerpts.size(), c.runs.size()) << c.name;
        for (std::size_t e = 0; e < excerpts.size(); ++e) {
            std::string expected;
            for (const std::size_t index : c.runs[e])
                expected += (expected.empty() ? "" : "\n") + rows[index].chunk_text;
            EXPECT_EQ(excerpts[e].text, expected) << c.name;
            EXPECT_EQ(excerpts[e].chunk_count, c.runs[e].size()) << c.name;
            EXPECT_EQ(excerpts[e].has_neighbor, c.has_neighbor[e]) << c.name;
        }
    }
}

TEST(HybridSelection, TopNZeroSelectsNothingAndTopNAboveTheCountSelectsAll)
{
    auto rows = plain_rows(4);
    EXPECT_TRUE(hybrid_select("filler", table_of(rows), 0).empty());
    // With a top-n of 100 for four chunks each chunk is a primary, so the single excerpt has no
    // neighbours to report.
    const auto all = hybrid_select("filler", table_of(rows), 100);
    ASSERT_EQ(all.size(), 1U);
    EXPECT_EQ(all[0].chunk_count, 4U);
    EXPECT_FALSE(all[0].has_neighbor);
}

TEST(HybridSelection, ExcerptTakesPageBoundsFirstTitleAndHybridRange)
{
    // Chunk 2 scores 2 and chunk 1 scores 1, so they are the primaries; 0 and 3 join as
    // neighbours, and 4 touches only a neighbour and stays out.
    std::vector<db::ChunkWithEmbedding> rows = {
        { "a", std::nullopt, std::nullopt, std::nullopt, std::nullopt },
        { "b target", 3, 4, std::nullopt, std::nullopt },
        { "c target target", 2, 5, "Second", std::nullopt },
        { "d", std::nullopt, 9, "Third", std::nullopt },
        { "e", std::nullopt, std::nullopt, std::nullopt, std::nullopt },
    };
    const auto excerpts = hybrid_select("target", table_of(rows), 2);
    ASSERT_EQ(excerpts.size(), 1U);
    const ChunkExcerpt& excerpt = excerpts[0];
    EXPECT_EQ(excerpt.text, "a\nb target\nc target target\nd");
    EXPECT_EQ(excerpt.page_start, 2);
    // The 9 comes from neighbour "d", which has an end page but no start page, so each bound is
    // gathered separately and neighbours count too.
    EXPECT_EQ(excerpt.page_end, 9);
    // Chunk 1 has no title, so the first one found in document order is that of chunk 2, and
    // "Third" is not used.
    EXPECT_EQ(excerpt.section_title, "Second");
    EXPECT_EQ(excerpt.chunk_count, 4U);
    EXPECT_EQ(excerpt.debug_max_hybrid, 2.0f);
    // The minimum covers the neighbours as well, and these score 0 here.
    EXPECT_EQ(excerpt.debug_min_hybrid, 0.0f);

    // Only the first two rows take part: the neighbour without pages does not pull the start page
    // down, and no title at all leaves the field empty.
    const auto untitled = hybrid_select("target", table_of(std::span(rows).first(2)), 1);
    EXPECT_EQ(untitled[0].page_start, 3);
    EXPECT_EQ(untitled[0].section_title, std::nullopt);
}

TEST(HybridSelection, TraceReportsRankingSelectionAndExcerpts)
{
    std::vector<db::ChunkWithEmbedding> rows = plain_rows(3);
    rows[1].chunk_text = "target";
    rows[1].page_start = 2;
    rows[1].page_end = 3;
    rows[1].section_title = "Intro";
    rows[1].embedding = std::vector<float>{ 1.0f };
    ::testing::internal::CaptureStderr();
    // The query is longer than the 60 characters the trace prints. The word "target" lies beyond
    // the cut, yet chunk 1 still scores it: 5 * 1 + 1 = 6.
    hybrid_select(std::string(70, 'q') + " target", table_of(rows, QueryVector({ 1.0f })), 1);
    const std::string trace = ::testing::internal::GetCapturedStderr();
    // Absent pages are printed as 0-0 and an absent title as a dash. Candidates are listed by
    // rank, the final chunks in document order.
    EXPECT_EQ(trace,
        "[Tolvane hybrid] query=\"" + std::string(60, 'q')
            + "\" chunks=3 embedded=1/3 semantic=true\n"
              "[Tolvane hybrid] top 3 candidates (of 3):\n"
              "  chunk[  1] hyb=6.000 lex=1.0 sem=1.000 pg=2-3 sec=\"Intro\"\n"
              "  chunk[  0] hyb=0.000 lex=0.0 sem=0.000 pg=0-0 sec=\"-\"\n"
              "  chunk[  2] hyb=0.000 lex=0.0 sem=0.000 pg=0-0 sec=\"-\"\n"
              "[Tolvane hybrid] final: 1 primary + 2 neighbor chunk(s)\n"
              "  [neighbor] chunk[  0] hyb=0.000 lex=0.0 sem=0.000 pg=0-0 sec=\"-\"\n"
              "  [primary ] chunk[  1] hyb=6.000 lex=1.0 sem=1.000 pg=2-3 sec=\"Intro\"\n"
              "  [neighbor] chunk[  2] hyb=0.000 lex=0.0 sem=0.000 pg=0-0 sec=\"-\"\n"
              "[Tolvane hybrid] merged: 1 excerpt(s) from 3 chunk(s)\n"
              "  [3c] hyb=0.00-6.00 pg=2-3 sec=\"Intro\" +nb\n");
}

TEST(HybridAnswer, FloatsAreWrittenInTheirShortestForm)
{
    // Widened to double, 0.1f would print as 0.10000000149011612; the expected text has just
    // enough digits to read back as the same float. Whole numbers keep their ".0".
    for (const auto& [value, text] : std::vector<std::pair<float, std::string>>{
             { 0.1f, "0.1" }, { 1.0f / 3.0f, "0.33333334" }, { 16777216.0f, "16777216.0" }, { 0.0f, "0.0" } })
        EXPECT_EQ(shortest_float_json(value).dump(), text);
}

} // namespace
} // namespace tolvane::retrieval
