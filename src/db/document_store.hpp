#pragma once

#include <cstdint>
#include <expected>
#include <string>

namespace tolvane::db {

// Replaces what the index holds for `path` by the given text and chunk list (a JSON array of texts):
// one document row stamped with the current extractor version and time, one row per chunk with its
// page range and section title, no embeddings. `chunk_count` must be the list's length. Everything
// happens in one transaction, so a failed store leaves the old document as it was. Runs on a
// blocking-pool thread.
std::expected<void, std::string> store_indexed_document(const std::string& path, std::uint64_t file_size,
    std::uint64_t modified_ms, const std::string& full_text, const std::string& chunks_json, std::uint64_t chunk_count);

} // namespace tolvane::db
