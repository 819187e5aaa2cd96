#pragma once

#include "db/embedding_store.hpp"
#include "platform/large_block.hpp"

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tolvane::retrieval {

// One document's chunks laid out for ranking: every text and every vector copied once, straight from
// the database's pages, into a few large blocks backed by huge pages, beside a small record per chunk. Filled by one
// thread, then only read; chunk indices count from 0 in the order the chunks were added.
class ChunkTable {
public:
    void add(const db::ChunkRowView& row);

    std::size_t size() const { return m_rows.size(); }
    std::string_view text(std::size_t index) const { return m_rows[index].text; }
    std::optional<std::int64_t> page_start(std::size_t index) const { return m_rows[index].page_start; }
    std::optional<std::int64_t> page_end(std::size_t index) const { return m_rows[index].page_end; }
    const std::optional<std::string>& section_title(std::size_t index) const { return m_rows[index].section_title; }
    // Absent when the chunk has no embedding row; present and possibly empty otherwise.
    std::optional<std::span<const float>> embedding(std::size_t index) const;
    std::size_t embedded_count() const { return m_embedded; }

private:
    struct Row {
        std::string_view text;
        std::optional<std::int64_t> page_start;
        std::optional<std::int64_t> page_end;
        std::optional<std::string> section_title;
        const float* vector = nullptr;
        std::size_t vector_size = 0;
        bool embedded = false;
    };
    // `bytes` of fresh storage at a multiple of `alignment`, stable for the table's life.
    std::byte* allocate(std::size_t bytes, std::size_t alignment);

    std::vector<Row> m_rows;
    std::vector<platform::LargeBlock> m_blocks;
    std::byte* m_free = nullptr;
    std::size_t m_free_bytes = 0;
    std::size_t m_embedded = 0;
};

// Every chunk of `path`'s document in chunk order, as load_chunks_with_embeddings reads them.
std::expected<ChunkTable, std::string> load_chunk_table(const std::string& path);

} // namespace tolvane::retrieval
