/*
 * Copies the rows of the old doc_chunks table into documents and document_chunks, then drops the
 * old table. The table's presence is the switch: without it there is nothing to do. All rows are
 * read into memory first, then moved one by one: the document is inserted, its id looked up, and
 * its JSON chunk list split into rows with page ranges and headings. A failed insert or lookup
 * returns before the drop, so the old table is still there for another run.
 */
#include "db/legacy_migration.hpp"

#include "core/diagnostics.hpp"
#include "db/chunk_layout.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <vector>

namespace tolvane::db {
namespace {

struct LegacyRow {
    std::string file_path;
    std::int64_t file_size = 0;
    std::int64_t modified_ms = 0;
    std::string full_text;
    std::string chunks_json;
    std::int64_t chunk_count = 0;
    std::int64_t indexed_at = 0;
    std::int64_t created_at = 0;
    std::int64_t last_used_at = 0;
};

// A failed prepare or step, a missing row and a non-integer value all answer false, so callers
// cannot tell an error from a count of zero.
bool count_above_zero(Connection& connection, const char* sql)
{
    auto query = connection.prepare(sql);
    if (!query)
        return false;
    auto stepped = query->step();
    std::int64_t count = 0;
    return stepped && *stepped && query->read(0, count) && count > 0;
}

std::expected<std::vector<LegacyRow>, std::string> read_legacy_rows(Connection& connection)
{
    // Rows from before the usage columns existed age from their indexing time.
    const bool has_usage_columns
        = count_above_zero(connection, "SELECT COUNT(*) FROM pragma_table_info('doc_chunks') WHERE name='created_at'");
    // Both selects give nine columns in the same order, so one read_row call serves either. The
    // older form fills created_at from indexed_at and last_used_at with 0, which the expiry query
    // treats as never used.
    auto query = connection.prepare(has_usage_columns
            ? "SELECT file_path, file_size, modified_ms, full_text, chunks_json, chunk_count, indexed_at, "
              "created_at, last_used_at FROM doc_chunks"
            : "SELECT file_path, file_size, modified_ms, full_text, chunks_json, chunk_count, indexed_at, "
              "indexed_at, 0 FROM doc_chunks");
    if (!query)
        return std::unexpected(std::move(query.error()));
    std::vector<LegacyRow> rows;
    auto read = query->for_each_row([&] {
        LegacyRow row;
        if (query->read_row(row.file_path, row.file_size, row.modified_ms, row.full_text, row.chunks_json,
                row.chunk_count, row.indexed_at, row.created_at, row.last_used_at))
            rows.push_back(std::move(row));
    });
    if (!read)
        return std::unexpected(std::move(read.error()));
    return rows;
}

// Gives all the chunks or none: a list such as ["a", 1] yields an empty result, not just "a".
std::vector<std::string> legacy_chunk_list(const std::string& chunks_json)
{
    // With exceptions turned off, malformed JSON comes back as a discarded value, which is not an
    // array and so ends in the empty list below.
    const auto value = nlohmann::json::parse(chunks_json, nullptr, false);
    if (!value.is_array())
        return {};
    std::vector<std::string> chunks;
    for (const auto& element : value) {
        if (!element.is_string())
            return {};
        chunks.push_back(element.get<std::string>());
    }
    return chunks;
}

// Looks the id up by path because an ignored insert creates no row, so the connection's last
// insert rowid would not belong to this document.
std::expected<std::int64_t, std::string> document_id_for(Connection& connection, const std::string& path)
{
    auto id = connection.query_integer("SELECT id FROM documents WHERE file_path = ?1", path);
    if (!id)
        return std::unexpected(std::move(id.error()));
    if (!*id)
        return std::unexpected(std::string("Query returned no rows"));
    return **id;
}

Status move_row(Connection& connection, const LegacyRow& row)
{
    // If the path is already in documents, that row keeps its values and the chunks below are
    // attached to its id.
    if (auto inserted = connection.run(
            "INSERT OR IGNORE INTO documents (file_path, file_size, modified_ms, full_text, chunk_count, indexed_at, "
            "created_at, last_used_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)",
            row.file_path, row.file_size, row.modified_ms, row.full_text, row.chunk_count, row.indexed_at,
            row.created_at, row.last_used_at);
        !inserted)
        return inserted;
    auto document_id = document_id_for(connection, row.file_path);
    if (!document_id)
        return std::unexpected(std::move(document_id.error()));
    const std::vector<std::string> chunks = legacy_chunk_list(row.chunks_json);
    // The loop reads ranges with the index of chunks, so this must hold at least one range for
    // each chunk.
    const std::vector<PageRange> ranges = chunk_page_ranges(row.full_text, chunks);
    for (std::size_t k = 0; k < chunks.size(); ++k) {
        // The chunk index is the position in the JSON list, counted from 0. A rerun produces the
        // same numbers for the same row.
        if (auto inserted = connection.run("INSERT OR IGNORE INTO document_chunks (document_id, chunk_index, "
                                           "chunk_text, page_start, page_end, section_title) VALUES (?1, ?2, ?3, "
                                           "?4, ?5, ?6)",
                *document_id, static_cast<std::int64_t>(k), chunks[k], ranges[k].start, ranges[k].end,
                scan_heading_lines(chunks[k]));
            !inserted)
            return inserted;
    }
    return {};
}

} // namespace

Status migrate_legacy_doc_chunks(Connection& connection)
{
    if (!count_above_zero(connection, "SELECT COUNT(*) FROM sqlite_master WHERE type='table' AND name='doc_chunks'"))
        return {};
    auto rows = read_legacy_rows(connection);
    if (!rows)
        return std::unexpected(std::move(rows.error()));
    for (const LegacyRow& row : *rows) {
        if (auto moved = move_row(connection, row); !moved)
            return moved;
    }
    diag_line(
        fmt::format("[Tolvane db] migrated {} document(s) from doc_chunks → documents/document_chunks", rows->size()));
    // Must stay last: until here the old table is the complete source for a repeated run.
    return connection.execute("DROP TABLE IF EXISTS doc_chunks");
}

} // namespace tolvane::db
