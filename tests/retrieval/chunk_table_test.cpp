#include "db/doc_index.hpp"
#include "db/document_store.hpp"
#include "db/embedding_store.hpp"
#include "retrieval/chunk_table.hpp"
#include "support/temp_dir.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace tolvane::retrieval {
namespace {

// Enough chunks and vectors to fill several blocks, one vector larger than a block, and the odd
// cases: a titled chunk, an empty vector, a chunk without one.
TEST(ChunkTable, HoldsExactlyTheRowsTheDatabaseReturns)
{
    test::ScopedDataHome home;
    ASSERT_TRUE(db::open_doc_index());
    const std::string path = "/docs/big.pdf";
    std::vector<std::string> chunks = { "# Intro\nfirst ünï", "", "PLAIN HEADING\nbody" };
    for (int i = 0; i < 900; ++i)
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
        const std::size_t size = i == 1 ? 0 : i == 5 ? 700'000 : 768;
        std::vector<float> values(size);
        for (std::size_t v = 0; v < size; ++v)
            values[v] = static_cast<float>(i) + static_cast<float>(v) / 1024.0f;
        embeddings.push_back({ unembedded[i].id, std::move(values) });
    }
    ASSERT_TRUE(db::store_chunk_embeddings(embeddings));

    const auto rows = *db::load_chunks_with_embeddings(path);
    const auto table = load_chunk_table(path);
    ASSERT_TRUE(table) << table.error();
    ASSERT_EQ(table->size(), rows.size());
    ASSERT_EQ(rows.size(), chunks.size());
    EXPECT_EQ(table->embedded_count(), rows.size() - 1);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE("chunk " + std::to_string(i));
        EXPECT_EQ(table->text(i), rows[i].chunk_text);
        EXPECT_EQ(table->page_start(i), rows[i].page_start);
        EXPECT_EQ(table->page_end(i), rows[i].page_end);
        EXPECT_EQ(table->section_title(i), rows[i].section_title);
        const auto vector = table->embedding(i);
        ASSERT_EQ(vector.has_value(), rows[i].embedding.has_value());
        if (vector) {
            EXPECT_TRUE(std::ranges::equal(*vector, *rows[i].embedding));
        }
    }
    EXPECT_EQ(table->section_title(0), "Intro");
    EXPECT_EQ(table->embedding(1)->size(), 0U);
    EXPECT_EQ(table->embedding(5)->size(), 700'000U);
}

TEST(ChunkTable, IsEmptyWithoutDatabaseOrDocument)
{
    test::ScopedDataHome home;
    EXPECT_EQ(load_chunk_table("/docs/none.pdf")->size(), 0U);
    ASSERT_TRUE(db::open_doc_index());
    EXPECT_EQ(load_chunk_table("/docs/none.pdf")->size(), 0U);
}

} // namespace
} // namespace tolvane::retrieval
