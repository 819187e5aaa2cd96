#include "db/document_lookup.hpp"

#include "core/unicode_text.hpp"
#include "db/chunk_list_json.hpp"
#include "db/connection.hpp"
#include "db/doc_index.hpp"
#include "db/int_range.hpp"

namespace tolvane::db {
namespace {

// A hit rewrites the document's last use only when the stored one is older than this, so most hits
// write nothing; expiry after 30 days moves by at most this much.
constexpr std::int64_t LAST_USE_REFRESH_MS = 3'600'000;

struct DocumentRow {
    std::int64_t id = 0;
    std::string full_text;
    std::int64_t chunk_count = 0;
    std::optional<std::int64_t> last_used_at;
};

// Every failure of this lookup counts as a miss, a value out of the database's range included. The
// text is read on its own, straight into the result; a text that is not well-formed UTF-8 is no hit.
std::optional<DocumentRow> find_current_document(
    Connection& connection, const std::string& path, std::uint64_t file_size, std::uint64_t modified_ms)
{
    const auto size = to_sql_integer(file_size);
    const auto modified = to_sql_integer(modified_ms);
    if (!size || !modified)
        return std::nullopt;
    auto query = connection.prepare(
        "SELECT id, chunk_count, last_used_at FROM documents WHERE file_path = ?1 AND file_size = ?2 AND "
        "modified_ms = ?3 AND extractor_version = ?4 AND typeof(full_text) = 'text'");
    if (!query || !query->bind_all(path, *size, *modified, EXTRACTOR_VERSION))
        return std::nullopt;
    auto stepped = query->step();
    DocumentRow row;
    if (!stepped || !*stepped || !query->read_row(row.id, row.chunk_count))
        return std::nullopt;
    // An unreadable value only means it is rewritten.
    if (std::int64_t last_used = 0; query->read(2, last_used))
        row.last_used_at = last_used;
    auto text = connection.read_value_bytes("documents", "full_text", row.id);
    if (!text || !unicode::is_valid_utf8(*text))
        return std::nullopt;
    row.full_text = std::move(*text);
    return row;
}

// Chunks start every 850 units and are at most 1000 long, so their texts add up to about 1000/850 of
// the full text; a little more leaves room for quotes, commas and escapes.
std::size_t expected_chunk_list_size(std::size_t full_text_size)
{
    return full_text_size / 850 * 1000 + full_text_size / 8;
}

std::expected<std::string, std::string> stored_chunk_list(
    Connection& connection, std::int64_t document_id, std::size_t full_text_size)
{
    auto query
        = connection.prepare("SELECT chunk_text FROM document_chunks WHERE document_id = ?1 ORDER BY chunk_index");
    if (!query)
        return std::unexpected(std::move(query.error()));
    if (auto bound = query->bind(1, document_id); !bound)
        return std::unexpected(std::move(bound.error()));
    // Text columns are read only when they are well-formed UTF-8, so encoding cannot fail.
    ChunkListJsonWriter chunks(expected_chunk_list_size(full_text_size));
    auto read = query->for_each_row([&] {
        std::string_view text;
        if (query->read_view(0, text))
            chunks.add(text);
    });
    if (!read)
        return std::unexpected(std::move(read.error()));
    return std::move(chunks).finish();
}

} // namespace

std::expected<std::optional<CachedDocument>, std::string> lookup_cached_document(
    const std::string& path, std::uint64_t file_size, std::uint64_t modified_ms)
{
    auto connection = connect_existing();
    if (!connection)
        return std::unexpected(std::move(connection.error()));
    if (!*connection)
        return std::optional<CachedDocument>{};
    Connection& db = **connection;

    auto row = find_current_document(db, path, file_size, modified_ms);
    if (!row)
        return std::optional<CachedDocument>{};
    auto chunks_json = stored_chunk_list(db, row->id, row->full_text.size());
    if (!chunks_json)
        return std::unexpected(std::move(chunks_json.error()));

    // Marking the use keeps the document from expiring; failing to mark it does not spoil the hit.
    const std::int64_t now = now_ms();
    if (!row->last_used_at || *row->last_used_at < now - LAST_USE_REFRESH_MS) {
        if (auto touch = db.prepare("UPDATE documents SET last_used_at = ?1 WHERE id = ?2 AND last_used_at < ?3")) {
            if (touch->bind_all(now, row->id, now - LAST_USE_REFRESH_MS))
                (void)touch->run();
        }
    }
    return CachedDocument{ std::move(row->full_text), std::move(*chunks_json), row->chunk_count };
}

std::expected<std::vector<DocChunkRow>, std::string> get_doc_chunk_rows(const std::string& path)
{
    auto connection = connect_existing();
    if (!connection)
        return std::unexpected(std::move(connection.error()));
    std::vector<DocChunkRow> rows;
    if (!*connection)
        return rows;
    auto query = (*connection)
                     ->prepare_bound("SELECT dc.chunk_text, dc.page_start, dc.page_end, dc.section_title FROM "
                                     "document_chunks dc JOIN documents d "
                                     "ON dc.document_id = d.id WHERE d.file_path = ?1 ORDER BY dc.chunk_index",
                         path);
    if (!query)
        return std::unexpected(std::move(query.error()));
    auto read = query->for_each_row([&] {
        DocChunkRow row;
        if (query->read_row(row.chunk_text, row.page_start, row.page_end, row.section_title))
            rows.push_back(std::move(row));
    });
    if (!read)
        return std::unexpected(std::move(read.error()));
    return rows;
}

} // namespace tolvane::db
