#pragma once

#include "db/embedding_store.hpp"
#include "platform/large_block.hpp"
#include "retrieval/cosine.hpp"

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tolvane::retrieval {

// One document's chunks as ranking needs them: every text copied once, straight from the database's
// pages, into a few large blocks backed by huge pages, beside a small record per chunk; and every
// chunk's semantic score, taken from its stored vector while it was read, so that the vectors
// themselves are never kept. Built by a ChunkTable::Builder, then only read; chunk indices count from
// 0 in the order the chunks were added.
class ChunkTable {
public:
    class Builder;

    std::size_t size() const { return m_rows.size(); }
    std::string_view text(std::size_t index) const { return m_rows[index].text; }
    std::optional<std::int64_t> page_start(std::size_t index) const { return m_rows[index].page_start; }
    std::optional<std::int64_t> page_end(std::size_t index) const { return m_rows[index].page_end; }
    const std::optional<std::string>& section_title(std::size_t index) const { return m_rows[index].section_title; }
    // semantic_score of the chunk's vector; 0 without a question vector or without an embedding row.
    float semantic(std::size_t index) const { return m_semantic[index]; }
    std::size_t embedded_count() const { return m_embedded; }
    bool has_query_vector() const { return m_has_query_vector; }

private:
    struct Row {
        std::string_view text;
        std::optional<std::int64_t> page_start;
        std::optional<std::int64_t> page_end;
        std::optional<std::string> section_title;
    };
    // `bytes` of fresh storage, stable for the table's life.
    char* allocate(std::size_t bytes);

    std::vector<Row> m_rows;
    std::vector<float> m_semantic;
    std::vector<platform::LargeBlock> m_blocks;
    char* m_free = nullptr;
    std::size_t m_free_bytes = 0;
    std::size_t m_embedded = 0;
    bool m_has_query_vector = false;
};

// Fills a table row by row; the question vector it is given must outlive it. One thread.
class ChunkTable::Builder {
public:
    explicit Builder(const std::optional<QueryVector>& query_vector);
    Builder(const Builder&) = delete;
    Builder& operator=(const Builder&) = delete;

    void add(const db::ChunkRowView& row);
    ChunkTable finish() &&;

private:
    ChunkTable m_table;
    std::optional<SemanticScorer> m_scorer;
};

// Every chunk of `path`'s document in chunk order, as load_chunks_with_embeddings reads them, scored
// against the question vector when there is one.
std::expected<ChunkTable, std::string> load_chunk_table(
    const std::string& path, const std::optional<QueryVector>& query_vector);

} // namespace tolvane::retrieval
