#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>

// The document index: one SQLite file, doc_index.db, in the program's data folder, caching each
// attached file's text, chunks and chunk embeddings. Every operation opens its own connection and
// closes it before returning, so any function here may be called from any thread.
namespace tolvane::db {

// Version of the text extraction that produced a stored text; only rows carrying it are cache hits.
inline constexpr std::int64_t EXTRACTOR_VERSION = 1;

// "<data folder>/doc_index.db", or "Cannot locate app data directory".
std::expected<std::filesystem::path, std::string> doc_index_db_path();

// Milliseconds since the Unix epoch; 0 when the clock reads a time before it.
std::int64_t now_ms();

// Creates the folder, the file and the schema when missing and brings an older file up to date
// (the extractor_version column, the old single-table cache). Idempotent. Called at start-up before
// any window exists.
std::expected<void, std::string> open_doc_index();

// Removes every document with its chunks and embeddings in one transaction. The file itself stays,
// so connections other operations hold open keep working and chunk ids are never handed out again.
// A file that cannot be opened or emptied is deleted with its journal and created anew.
std::expected<void, std::string> clear_doc_cache();

} // namespace tolvane::db
