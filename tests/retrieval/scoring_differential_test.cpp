/*
 * Generates random documents and checks that the fast scoring gives the same bits as the
 * reference, and that selection on top of it gives the same excerpts. Each round draws rows, a
 * query and a question vector, scores them both ways, then compares the output of `hybrid_select`
 * with excerpts built from the reference scores. One seeded generator is passed through all
 * helpers of a test, so adding, removing or reordering a draw changes every document after it.
 */
#include "chunk_table_of.hpp"
#include "reference_scoring.hpp"
#include "retrieval/hybrid_selection.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <random>

namespace tolvane::retrieval {
namespace {

// Words whose case mapping is not byte by byte (ß, İ, final sigma, title-case digraphs), words of
// other scripts, numbers of other kinds and plain English in mixed case.
const std::vector<std::string> WORDS
    = { "invoice", "Invoice", "INVOICE", "total", "TOTAL", "payment", "tax", "the", "and", "ab", "Straße", "STRASSE",
          "strasse", "İstanbul", "istanbul", "ISTANBUL", "ΟΔΟΣ", "οδός", "ΣΟΦΟΣ", "σοφος", "ǅemal", "ǆemal", "café",
          "CAFÉ", "x86", "ⅻ²³", "٣٤٥", "日本語", "😀ok", "snake_case", "a", "taxes", "İİ", "ﬁnal", "FINAL", "Ωmega" };
// Three of the nine entries are a space, which makes it the most frequent choice. The empty one
// glues words together, so terms also turn up inside longer words.
const std::vector<std::string> SEPARATORS = { " ", " ", " ", "\n", "\f", ", ", ". ", "-", "" };

// The list must not be empty, since its size is the divisor.
template <typename T> const T& pick(std::mt19937& random, const std::vector<T>& from)
{
    return from[random() % from.size()];
}

std::string random_text(std::mt19937& random, std::size_t max_words)
{
    std::string text;
    // Zero words is a possible draw, so empty chunks, titles and queries occur as well.
    const std::size_t words = random() % (max_words + 1);
    for (std::size_t i = 0; i < words; ++i)
        text += pick(random, WORDS) + pick(random, SEPARATORS);
    return text;
}

std::vector<float> random_vector(std::mt19937& random, std::size_t size)
{
    std::uniform_real_distribution<float> value(-1.0f, 1.0f);
    std::vector<float> values(size);
    for (float& v : values)
        v = value(random);
    return values;
}

// Five of the ten outcomes are ordinary vectors; the others are one each of the inputs where a
// cosine needs special handling. `dimensions` must be at least 1, because the NaN case uses it as
// a divisor.
std::optional<std::vector<float>> random_embedding(std::mt19937& random, std::size_t dimensions)
{
    switch (random() % 10) {
    case 0:
        return std::nullopt;
    case 1:
        return std::vector<float>{};
    case 2:
        // One value too many, so the lengths differ and the cosine must be 0.
        return random_vector(random, dimensions + 1);
    case 3:
        return std::vector<float>(dimensions, 0.0f);
    case 4: {
        auto values = random_vector(random, dimensions);
        // A single NaN spreads through the sums, and both sides must still end at the same score.
        values[random() % dimensions] = std::numeric_limits<float>::quiet_NaN();
        return values;
    }
    default:
        return random_vector(random, dimensions);
    }
}

// One draw in six gives no question vector, which makes the ranking purely lexical, and one in six
// gives a zero vector, whose length cannot be divided by. The rest are ordinary.
std::optional<QueryVector> random_query_vector(std::mt19937& random, std::size_t dimensions)
{
    switch (random() % 6) {
    case 0:
        return std::nullopt;
    case 1:
        return QueryVector(std::vector<float>(dimensions, 0.0f));
    default:
        return QueryVector(random_vector(random, dimensions));
    }
}

// Compares bit patterns because `==` would accept 0.0 for -0.0 and would reject two identical
// NaNs.
void expect_same_bits(float fast, float slow, const char* what, std::size_t index)
{
    EXPECT_EQ(std::bit_cast<std::uint32_t>(fast), std::bit_cast<std::uint32_t>(slow))
        << what << " of chunk " << index << ": " << fast << " vs " << slow;
}

// Rebuilds the selection step by step from the given scores: rank, take the best, add neighbours,
// merge. It shares the sorting and merging functions with the code under test, so it checks the
// scores and how the steps are joined, not those functions themselves.
std::vector<ChunkExcerpt> excerpts_from(
    const std::vector<ScoredChunk>& scored, const ChunkTable& chunks, std::size_t top_n)
{
    // Sorts a copy, because the last step is handed the scores in chunk order.
    std::vector<ScoredChunk> sorted = scored;
    sort_scored_chunks(sorted);
    const std::set<std::size_t> primaries = selected_indices_in_order(sorted, top_n);
    // Neighbours go into a second set while the loop walks the primaries, so they get no
    // neighbours of their own. Primaries 0 and 4 of 6 chunks give 0, 1, 3, 4 and 5.
    std::set<std::size_t> selected = primaries;
    for (const std::size_t index : primaries) {
        // The index is unsigned, so subtracting from chunk 0 would wrap around to a huge value.
        if (index > 0)
            selected.insert(index - 1);
        if (index + 1 < chunks.size())
            selected.insert(index + 1);
    }
    return build_context_blocks(chunks, selected, primaries, scored);
}

// One random document of `min_chunks` plus up to `spread - 1` more chunks, each of up to `max_words`
// words, scored and selected both ways.
void expect_reference_results(
    std::mt19937& random, std::size_t min_chunks, std::size_t spread, std::size_t max_words, int round)
{
    const std::size_t dimensions = 1 + random() % 40;
    // With a minimum of 0 and a spread of 40 this gives 0 to 39 rows, so an empty document can
    // occur.
    std::vector<db::ChunkWithEmbedding> rows(min_chunks + random() % spread);
    for (auto& row : rows) {
        row.chunk_text = random_text(random, max_words);
        if (random() % 3 == 0)
            row.section_title = random_text(random, 4);
        row.embedding = random_embedding(random, dimensions);
    }
    const std::string query = random_text(random, 14);
    const auto query_vector = random_query_vector(random, dimensions);
    SCOPED_TRACE("round " + std::to_string(round) + ", query \"" + query + "\"");

    // The table carries the question vector for the fast side, while the reference gets the same
    // vector and the raw rows directly.
    const ChunkTable chunks = table_of(rows, query_vector);
    const auto fast = score_candidates(query, chunks);
    const auto slow = reference::score_candidates(query, rows, query_vector);
    // A failed assertion leaves only this function: the loops below cannot run past the shorter
    // list, and the caller goes on with its next round.
    ASSERT_EQ(fast.size(), slow.size());
    for (std::size_t i = 0; i < fast.size(); ++i) {
        EXPECT_EQ(fast[i].index, slow[i].index);
        expect_same_bits(fast[i].lex, slow[i].lex, "lex", i);
        expect_same_bits(fast[i].sem, slow[i].sem, "sem", i);
        expect_same_bits(fast[i].hyb, slow[i].hyb, "hyb", i);
    }

    // Ranges from 1 to 6, which can exceed the number of chunks in a small document.
    const std::size_t top_n = 1 + random() % 6;
    const auto selected = hybrid_select(query, chunks, top_n);
    const auto expected = excerpts_from(slow, chunks, top_n);
    ASSERT_EQ(selected.size(), expected.size());
    for (std::size_t i = 0; i < selected.size(); ++i) {
        EXPECT_EQ(selected[i].text, expected[i].text);
        EXPECT_EQ(selected[i].chunk_count, expected[i].chunk_count);
        EXPECT_EQ(selected[i].has_neighbor, expected[i].has_neighbor);
        expect_same_bits(selected[i].debug_max_hybrid, expected[i].debug_max_hybrid, "max", i);
        expect_same_bits(selected[i].debug_min_hybrid, expected[i].debug_min_hybrid, "min", i);
    }
}

TEST(ScoringDifferential, FastScoresAndSelectionsEqualTheReferenceOnRandomDocuments)
{
    std::mt19937 random(20261217);
    ::testing::internal::CaptureStderr();
    // Selection writes its trace to stderr in each round; it is captured around the loop and
    // dropped to keep the test output readable.
    for (int round = 0; round < 400; ++round)
        expect_reference_results(random, 0, 40, 80, round);
    ::testing::internal::GetCapturedStderr();
}

// Documents of several megabytes are scored on several threads at once.
TEST(ScoringDifferential, LargeDocumentsScoredSideBySideEqualTheReference)
{
    std::mt19937 random(20261218);
    ::testing::internal::CaptureStderr();
    // Each round has 6000 to 6999 chunks averaging about 80 words, roughly half a million words,
    // so three rounds are already costly.
    for (int round = 0; round < 3; ++round)
        expect_reference_results(random, 6000, 1000, 160, round);
    ::testing::internal::GetCapturedStderr();
}

} // namespace
} // namespace tolvane::retrieval
