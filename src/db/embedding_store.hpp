#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// The embedding side of the document index. Called directly from the tasks of embed_chunks and
// hybrid_select_chunks; each call holds its own connection only while it runs.
namespace tolvane::db {

struct UnembeddedChunk {
    std::int64_t id = 0;
    std::string chunk_text;
};

struct ChunkEmbedding {
    std::int64_t document_chunk_id = 0;
    std::vector<float> embedding;
};

struct ChunkWithEmbedding {
    std::string chunk_text;
    std::optional<std::int64_t> page_start;
    std::optional<std::int64_t> page_end;
    std::optional<std::string> section_title;
    // Absent when the chunk has no embedding row; present and possibly empty otherwise.
    std::optional<std::vector<float>> embedding;
};

// One chunk row as the database holds it, valid only while it is being visited.
struct ChunkRowView {
    std::string_view chunk_text;
    std::optional<std::int64_t> page_start;
    std::optional<std::int64_t> page_end;
    std::optional<std::string_view> section_title;
    // The stored blob (see embed_floats_from_blob); absent when the chunk has no embedding row.
    std::optional<std::span<const std::byte>> embedding;
};

// Stored form of a vector: its floats as IEEE 754 binary32, little-endian, back to back; an empty
// vector is a zero-length blob.
std::vector<std::byte> embed_blob_from_floats(std::span<const float> values);
// floor(size / 4) floats from the start; 1 to 3 trailing bytes are ignored.
std::vector<float> embed_floats_from_blob(std::span<const std::byte> blob);
// The same floats written to `out`, which holds blob.size() / 4 of them.
void copy_floats_from_blob(std::span<const std::byte> blob, std::span<float> out);

// The chunks of `path`'s document that have no embedding yet, in chunk order; empty when the
// database file does not exist (it is not created).
std::expected<std::vector<UnembeddedChunk>, std::string> list_unembedded_chunks(const std::string& path);

// Writes one batch in one transaction, replacing existing rows; a failure leaves none of the batch.
std::expected<void, std::string> store_chunk_embeddings(std::span<const ChunkEmbedding> items);

// Every chunk of `path` in chunk order with its page range, title and embedding.
std::expected<std::vector<ChunkWithEmbedding>, std::string> load_chunks_with_embeddings(const std::string& path);

// Whether `path`'s document has at least one chunk; false when the database file does not exist.
std::expected<bool, std::string> has_chunks(const std::string& path);

// The rows load_chunks_with_embeddings would return, handed one by one to `visit` straight from the
// database's pages, without a copy; a row whose values are not of their column's type is left out.
std::expected<void, std::string> visit_chunks_with_embeddings(
    const std::string& path, const std::function<void(const ChunkRowView&)>& visit);

} // namespace tolvane::db
