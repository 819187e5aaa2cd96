#pragma once

#include "db/embedding_store.hpp"
#include "retrieval/chunk_table.hpp"

#include <optional>
#include <span>

namespace tolvane::retrieval {

// The table the database would hand over for these rows, each vector stored as its blob.
inline ChunkTable table_of(
    std::span<const db::ChunkWithEmbedding> rows, const std::optional<QueryVector>& query_vector = std::nullopt)
{
    ChunkTable::Builder builder(query_vector);
    for (const db::ChunkWithEmbedding& row : rows) {
        std::optional<std::vector<std::byte>> blob;
        if (row.embedding)
            blob = db::embed_blob_from_floats(*row.embedding);
        builder.add({ row.chunk_text, row.page_start, row.page_end,
            row.section_title ? std::optional<std::string_view>(*row.section_title) : std::nullopt,
            blob ? std::optional<std::span<const std::byte>>(*blob) : std::nullopt });
    }
    return std::move(builder).finish();
}

} // namespace tolvane::retrieval
