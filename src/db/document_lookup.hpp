#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

namespace tolvane::db {

// A cache hit: the stored text, the chunk texts as a compact JSON array, and the chunk count the page
// sent when it stored them.
struct CachedDocument {
    std::string full_text;
    std::string chunks_json;
    std::int64_t chunk_count = 0;
};

// One stored chunk with its place in the document.
struct DocChunkRow {
    std::string chunk_text;
    std::optional<std::int64_t> page_start;
    std::optional<std::int64_t> page_end;
    std::optional<std::string> section_title;
};

// The stored document for `path` when its size, modification time and extractor version all match,
// marked as used now; none on a miss (also when the file does not exist, which is not created).
std::expected<std::optional<CachedDocument>, std::string> lookup_cached_document(
    const std::string& path, std::uint64_t file_size, std::uint64_t modified_ms);

// Every stored chunk of `path` in chunk order, whatever its size, time or version.
std::expected<std::vector<DocChunkRow>, std::string> get_doc_chunk_rows(const std::string& path);

} // namespace tolvane::db
