#include "retrieval/chunk_table.hpp"

#include <cstring>
#include <new>

namespace tolvane::retrieval {
namespace {

// One huge page holds a few hundred chunks with their vectors; a larger value gets a block of its own.
constexpr std::size_t BLOCK_BYTES = std::size_t{ 2 } << 20;
constexpr std::size_t VECTOR_ALIGNMENT = 16;

} // namespace

std::byte* ChunkTable::allocate(std::size_t bytes, std::size_t alignment)
{
    const std::size_t padding = (alignment - reinterpret_cast<std::uintptr_t>(m_free) % alignment) % alignment;
    if (m_free == nullptr || padding + bytes > m_free_bytes) {
        platform::LargeBlock& block = m_blocks.emplace_back(std::max(BLOCK_BYTES, bytes + alignment));
        if (block.data() == nullptr)
            throw std::bad_alloc();
        m_free = block.data();
        m_free_bytes = block.size();
        return allocate(bytes, alignment);
    }
    std::byte* start = m_free + padding;
    m_free = start + bytes;
    m_free_bytes -= padding + bytes;
    return start;
}

void ChunkTable::add(const db::ChunkRowView& row)
{
    Row& added = m_rows.emplace_back();
    auto* text = reinterpret_cast<char*>(allocate(row.chunk_text.size(), 1));
    if (!row.chunk_text.empty())
        std::memcpy(text, row.chunk_text.data(), row.chunk_text.size());
    added.text = std::string_view(text, row.chunk_text.size());
    added.page_start = row.page_start;
    added.page_end = row.page_end;
    if (row.section_title)
        added.section_title.emplace(*row.section_title);
    if (row.embedding) {
        added.embedded = true;
        added.vector_size = row.embedding->size() / sizeof(float);
        auto* vector = reinterpret_cast<float*>(allocate(added.vector_size * sizeof(float), VECTOR_ALIGNMENT));
        db::copy_floats_from_blob(*row.embedding, std::span(vector, added.vector_size));
        added.vector = vector;
        ++m_embedded;
    }
}

std::optional<std::span<const float>> ChunkTable::embedding(std::size_t index) const
{
    const Row& row = m_rows[index];
    if (!row.embedded)
        return std::nullopt;
    return std::span<const float>(row.vector, row.vector_size);
}

std::expected<ChunkTable, std::string> load_chunk_table(const std::string& path)
{
    ChunkTable table;
    auto read = db::visit_chunks_with_embeddings(path, [&](const db::ChunkRowView& row) { table.add(row); });
    if (!read)
        return std::unexpected(std::move(read.error()));
    return table;
}

} // namespace tolvane::retrieval
