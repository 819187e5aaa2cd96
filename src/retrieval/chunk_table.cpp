/*
 * Builds the chunk table as rows arrive from the database. The builder copies each text into block
 * storage, appends a row and a score slot with the same index, and lends the scorer a place for
 * the vector. Scores are filled in groups, so some are still missing until finish has run; after
 * that the table is moved out and the builder is spent.
 */
#include "retrieval/chunk_table.hpp"

#include <algorithm>
#include <cstring>
#include <new>

namespace tolvane::retrieval {
namespace {

// One huge page holds a few thousand chunk texts; a longer text gets a block of its own.
constexpr std::size_t BLOCK_BYTES = std::size_t{ 2 } << 20;

} // namespace

char* ChunkTable::allocate(std::size_t bytes)
{
    // The null test makes even an empty first text open a block. When a text does not fit, the
    // rest of the current block is given up: with 100 bytes left, a text of 150 starts a new
    // block.
    if (m_free == nullptr || bytes > m_free_bytes) {
        platform::LargeBlock& block = m_blocks.emplace_back(std::max(BLOCK_BYTES, bytes));
        if (block.data() == nullptr)
            throw std::bad_alloc();
        m_free = reinterpret_cast<char*>(block.data());
        m_free_bytes = block.size();
    }
    char* start = m_free;
    m_free += bytes;
    m_free_bytes -= bytes;
    return start;
}

ChunkTable::Builder::Builder(const std::optional<QueryVector>& query_vector)
{
    m_table.m_has_query_vector = query_vector.has_value();
    // The scorer keeps a reference to the vector of scores itself and writes by index, so the
    // vector may still grow while rows are added.
    if (query_vector)
        m_scorer.emplace(*query_vector, m_table.m_semantic);
}

void ChunkTable::Builder::add(const db::ChunkRowView& row)
{
    const std::size_t index = m_table.m_rows.size();
    Row& added = m_table.m_rows.emplace_back();
    char* text = m_table.allocate(row.chunk_text.size());
    if (!row.chunk_text.empty())
        std::memcpy(text, row.chunk_text.data(), row.chunk_text.size());
    added.text = std::string_view(text, row.chunk_text.size());
    added.page_start = row.page_start;
    added.page_end = row.page_end;
    if (row.section_title)
        added.section_title.emplace(*row.section_title);

    // The slot must exist before place_for, which writes to it. It stays 0 for a row without an
    // embedding.
    m_table.m_semantic.push_back(0.0f);
    if (!row.embedding)
        return;
    ++m_table.m_embedded;
    if (m_scorer) {
        const std::span<const std::byte> blob = *row.embedding;
        // The length is passed in floats, so a blob of 3072 bytes counts as 768 values. An empty
        // place means the length does not fit the question's vector, and the score stays 0. The
        // copy must be done before the next place_for, which may score the waiting vectors and
        // reuse the buffer.
        if (const std::span<float> place = m_scorer->place_for(index, blob.size() / sizeof(float)); !place.empty())
            db::copy_floats_from_blob(blob, place);
    }
}

ChunkTable ChunkTable::Builder::finish() &&
{
    // Scores the last, partly filled group. It has to come before the move, because the scorer
    // writes into this table's scores.
    if (m_scorer)
        m_scorer->finish();
    return std::move(m_table);
}

std::expected<ChunkTable, std::string> load_chunk_table(
    const std::string& path, const std::optional<QueryVector>& query_vector)
{
    ChunkTable::Builder builder(query_vector);
    auto read = db::visit_chunks_with_embeddings(path, [&](const db::ChunkRowView& row) { builder.add(row); });
    if (!read)
        return std::unexpected(std::move(read.error()));
    return std::move(builder).finish();
}

} // namespace tolvane::retrieval
