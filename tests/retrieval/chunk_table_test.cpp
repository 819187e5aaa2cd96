/*
 * Checks that load_chunk_table gives the same rows in the same order as
 * load_chunks_with_embeddings, together with each chunk's score against a question vector. The
 * main test opens the database in a fresh data folder, stores a document, then its vectors, and
 * compares the two loads row by row. The other test covers a database that is not open yet and a
 * path that was never stored.
 */
#include "db/doc_index.hpp"
#include "db/document_store.hpp"
#include "db/embedding_store.hpp"
#include "retrieval/chunk_table.hpp"
#include "support/temp_dir.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <bit>

namespace tolvane::retrieval {
namespace {

// Enough chunks to fill several blocks, one text larger than a block, and the odd cases: a titled
// chunk, an empty vector, a chunk without one, a vector of another length. Every chunk's semantic
// score is the one its vector gets on its own.
TEST(ChunkTable, HoldsTheRowsTheDatabaseReturnsScoredAsTheyAreRead)
{
    test::ScopedDataHome home;
    ASSERT_TRUE(db::open_doc_index());
    const std::string path = "/docs/big.pdf";
    std::vector<std::string> chunks = { "# Intro\nfirst ünï", "", "PLAIN HEADING\nbody", std::string(3'000'000, 'y') };
    // The padding cycles through 0 to 900 characters, so texts of different lengths follow one
    // another.
    for (int i = 0; i < 2900; ++i)
        chunks.push_back(fmt::format("chunk {} {}", i, std::string(static_cast<std::size_t>(i % 7) * 150, 'x')));
    std::string full_text;
    for (const auto& chunk : chunks)
        full_text += chunk + "\f";
    ASSERT_TRUE(db::store_indexed_document(path, 1, 2, full_text, nlohmann::json(chunks).dump(), chunks.size()));

    const auto unembedded = *db::list_unembedded_chunks(path);
    std::vector<db::ChunkEmbedding> embeddings;
    for (std::size_t i = 0; i < unembedded.size(); ++i) {
        if (i == 2)
            continue;
        // Chunk 1 gets an empty vector and chunk 5 one of 767 values, one short of the question's
        // 768. Chunk 2 was skipped above and has none.
        const std::size_t size = i == 1 ? 0 : i == 5 ? 767 : 768;
        std::vector<float> values(size);
        // A repeatable pattern from -1 to 1: for chunk 0 and v = 1 the remainder is 13, and 13 /
        // 50 - 1 gives -0.74.
        for (std::size_t v = 0; v < size; ++v)
            values[v] = static_cast<float>((i * 7 + v * 13) % 101) / 50.0f - 1.0f;
        embeddings.push_back({ unembedded[i].id, std::move(values) });
    }
    ASSERT_TRUE(db::store_chunk_embeddings(embeddings));

    std::vector<float> question(768);
    for (std::size_t v = 0; v < question.size(); ++v)
        question[v] = static_cast<float>((v * 29) % 97) / 48.0f - 1.0f;
    const QueryVector query_vector(question);

    EXPECT_EQ(db::has_chunks(path), true);
    const auto rows = *db::load_chunks_with_embeddings(path);
    ASSERT_EQ(rows.size(), chunks.size());
    const auto table = load_chunk_table(path, query_vector);
    ASSERT_TRUE(table) << table.error();
    ASSERT_EQ(table->size(), rows.size());
    // Only the skipped chunk counts as not embedded; the empty and the short vector still count.
    EXPECT_EQ(table->embedded_count(), rows.size() - 1);
    EXPECT_TRUE(table->has_query_vector());
    std::size_t scored = 0;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE("chunk " + std::to_string(i));
        EXPECT_EQ(table->text(i), rows[i].chunk_text);
        EXPECT_EQ(table->page_start(i), rows[i].page_start);
        EXPECT_EQ(table->page_end(i), rows[i].page_end);
        EXPECT_EQ(table->section_title(i), rows[i].section_title);
        const float expected = rows[i].embedding ? semantic_score(query_vector, *rows[i].embedding) : 0.0f;
        // Compares bit patterns, so a difference in the last bit fails, and so does -0.0 against
        // 0.0.
        EXPECT_EQ(std::bit_cast<std::uint32_t>(table->semantic(i)), std::bit_cast<std::uint32_t>(expected));
        scored += table->semantic(i) > 0.0f;
    }
    EXPECT_EQ(table->section_title(0), "Intro");
    // Keeps the loop above from passing on zeros alone: of 2904 chunks, more than 726 must score
    // above 0.
    EXPECT_GT(scored, rows.size() / 4);

    const auto unscored = load_chunk_table(path, std::nullopt);
    EXPECT_FALSE(unscored->has_query_vector());
    // Vectors are counted even when there is no question to score them against.
    EXPECT_EQ(unscored->embedded_count(), rows.size() - 1);
    for (std::size_t i = 0; i < unscored->size(); ++i)
        ASSERT_EQ(unscored->semantic(i), 0.0f);
}

TEST(ChunkTable, IsEmptyWithoutDatabaseOrDocument)
{
    test::ScopedDataHome home;
    // Before the database is opened a load gives an empty table, not an error.
    EXPECT_EQ(load_chunk_table("/docs/none.pdf", std::nullopt)->size(), 0U);
    EXPECT_EQ(db::has_chunks("/docs/none.pdf"), false);
    ASSERT_TRUE(db::open_doc_index());
    EXPECT_EQ(load_chunk_table("/docs/none.pdf", std::nullopt)->size(), 0U);
    EXPECT_EQ(db::has_chunks("/docs/none.pdf"), false);
}

} // namespace
} // namespace tolvane::retrieval
