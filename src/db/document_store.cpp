/*
 * Replaces the cached text and chunks of one file. The input is checked and converted first, so a
 * rejected call never opens the database. One transaction then deletes the rows of the path,
 * inserts the document row and inserts the chunks under the id that row received. Each helper
 * hands back the first error it meets, which ends the transaction's work at that step.
 */
#include "db/document_store.hpp"

#include "core/unicode_text.hpp"
#include "db/chunk_layout.hpp"
#include "db/connection.hpp"
#include "db/doc_index.hpp"
#include "db/int_range.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <optional>
#include <vector>

namespace tolvane::db {
namespace {

// The numbers of the document row in the signed 64-bit form the database stores, filled in only
// through to_sql_integer.
struct DocumentValues {
    std::int64_t file_size;
    std::int64_t modified_ms;
    std::int64_t chunk_count;
};

std::optional<std::vector<std::string>> parse_chunk_list(const std::string& chunks_json)
{
    // Not a JSON document (an unpaired surrogate escape included) gives a discarded value.
    const auto value = nlohmann::json::parse(chunks_json, nullptr, false);
    // A discarded value is no array either, so this one test covers malformed JSON and JSON of
    // another type.
    if (!value.is_array())
        return std::nullopt;
    std::vector<std::string> chunks;
    chunks.reserve(value.size());
    for (const auto& element : value) {
        // One wrong element rejects the whole list. Dropping it would shift the later chunks,
        // whose index gives their position in the text: in ["a", 1, "b"] the last would move from
        // unit 1700 to 850.
        if (!element.is_string())
            return std::nullopt;
        chunks.push_back(element.get<std::string>());
    }
    return chunks;
}

// Blank chunks beside a readable one are accepted and stored, which keeps the later indexes in
// place. An empty list also counts as all blank.
bool all_blank(const std::vector<std::string>& chunks)
{
    return std::all_of(chunks.begin(), chunks.end(),
        [](const std::string& chunk) { return unicode::trim_white_space(chunk).empty(); });
}

Status delete_document_by_path(Connection& connection, const std::string& path)
{
    // Embeddings go first, then chunks, then the document, because each statement finds its rows
    // through the tables deleted after it. The schema declares no cascade, so with the document
    // gone first the other two would match nothing and leave orphans. For a path not yet stored,
    // all three delete nothing and succeed.
    static constexpr const char* DELETES[] = {
        "DELETE FROM chunk_embeddings WHERE document_chunk_id IN (SELECT id FROM document_chunks WHERE "
        "document_id = (SELECT id FROM documents WHERE file_path = ?1))",
        "DELETE FROM document_chunks WHERE document_id = (SELECT id FROM documents WHERE file_path = ?1)",
        "DELETE FROM documents WHERE file_path = ?1",
    };
    for (const char* sql : DELETES) {
        if (auto deleted = connection.run(sql, path); !deleted)
            return deleted;
    }
    return {};
}

std::expected<std::int64_t, std::string> insert_document(Connection& connection, const std::string& path,
    const DocumentValues& values, const std::string& full_text, std::int64_t now)
{
    // The one time bound to ?6 fills indexed_at, created_at and last_used_at, so a replaced
    // document also gets a new creation time and counts as just used.
    auto insert = connection.prepare(
        "INSERT INTO documents (file_path, file_size, modified_ms, full_text, chunk_count, indexed_at, created_at, "
        "last_used_at, extractor_version) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?6, ?6, ?7)");
    if (!insert)
        return std::unexpected(std::move(insert.error()));
    Status inserted = insert->bind_all(
        path, values.file_size, values.modified_ms, full_text, values.chunk_count, now, EXTRACTOR_VERSION);
    if (inserted)
        inserted = insert->run();
    if (!inserted)
        return std::unexpected(std::move(inserted.error()));
    // SQLite keeps this id per connection, so inserts made elsewhere cannot change it. It has to
    // be read before the chunk inserts, which overwrite it.
    return connection.last_insert_rowid();
}

Status insert_chunks(Connection& connection, std::int64_t document_id, const std::string& full_text,
    const std::vector<std::string>& chunks)
{
    auto insert = connection.prepare("INSERT INTO document_chunks (document_id, chunk_index, chunk_text, page_start, "
                                     "page_end, section_title) VALUES (?1, ?2, ?3, ?4, ?5, ?6)");
    if (!insert)
        return std::unexpected(std::move(insert.error()));
    // Computed for the whole list before the loop, since the text is scanned once for all chunks;
    // ranges[k] belongs to chunks[k].
    const std::vector<PageRange> ranges = chunk_page_ranges(full_text, chunks);
    for (std::size_t k = 0; k < chunks.size(); ++k) {
        // SQLite refuses new bindings on a statement that has been stepped and not reset, so from
        // the second chunk on the insert would fail without this.
        insert->reset();
        Status done = insert->bind_all(document_id, static_cast<std::int64_t>(k), chunks[k], ranges[k].start,
            ranges[k].end, scan_heading_lines(chunks[k]));
        if (done)
            done = insert->run();
        if (!done)
            return done;
    }
    return {};
}

} // namespace

std::expected<void, std::string> store_indexed_document(const std::string& path, std::uint64_t file_size,
    std::uint64_t modified_ms, const std::string& full_text, const std::string& chunks_json, std::uint64_t chunk_count)
{
    if (unicode::trim_white_space(full_text).empty())
        return std::unexpected(std::string("No readable text found"));
    const auto chunks = parse_chunk_list(chunks_json);
    if (!chunks)
        return std::unexpected(std::string("Invalid document chunks"));
    // These cases are told apart from a count mismatch, so a count of 0 gets this message even
    // when the list holds chunks.
    if (chunk_count == 0 || chunks->empty() || all_blank(*chunks))
        return std::unexpected(std::string("No readable text chunks found"));
    // The count is stored and answered by lookups as the document's number of chunks.
    if (chunk_count != chunks->size()) {
        return std::unexpected(fmt::format(
            "Invalid document chunks: chunkCount is {} but the list holds {}", chunk_count, chunks->size()));
    }

    DocumentValues values{};
    // Pairs each unsigned input with the field it fills. The first value that does not convert
    // ends the store here, before a connection exists.
    for (auto [value, out] : { std::pair{ file_size, &values.file_size }, std::pair{ modified_ms, &values.modified_ms },
             std::pair{ chunk_count, &values.chunk_count } }) {
        auto converted = to_sql_integer(value);
        if (!converted)
            return std::unexpected(std::move(converted.error()));
        *out = *converted;
    }

    // Opened only after every check has passed, so rejected input does not create the file. The
    // tables come from open_doc_index, which must have run before.
    auto connection = connect_creating();
    if (!connection)
        return std::unexpected(std::move(connection.error()));
    const std::int64_t now = now_ms();
    return in_transaction(*connection, [&]() -> Status {
        // The old row has to go before the insert because file_path is UNIQUE. The new row gets a
        // new AUTOINCREMENT id, so nothing still keyed to the old chunks can attach to the new
        // ones.
        if (auto deleted = delete_document_by_path(*connection, path); !deleted)
            return deleted;
        auto document_id = insert_document(*connection, path, values, full_text, now);
        if (!document_id)
            return std::unexpected(std::move(document_id.error()));
        return insert_chunks(*connection, *document_id, full_text, *chunks);
    });
}

} // namespace tolvane::db
