#include "db/doc_index.hpp"

#include "core/diagnostics.hpp"
#include "db/connection.hpp"
#include "db/legacy_migration.hpp"
#include "platform/data_folder.hpp"

#include <chrono>
#include <system_error>

namespace tolvane::db {
namespace {

// Takes effect only while the file has no tables yet, so it is set before the schema. A large
// document's full text, chunks and embeddings then span a quarter of the pages of SQLite's default
// 4 KiB ones: every read and the rewrite of a row whose last use is marked make that many fewer trips
// to the file, and the pages stay small enough for the one-row updates.
constexpr const char* PAGE_SIZE_PRAGMA = "PRAGMA page_size = 16384";

constexpr const char* SCHEMA = R"sql(
CREATE TABLE IF NOT EXISTS documents (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    file_path TEXT NOT NULL UNIQUE,
    file_size INTEGER NOT NULL,
    modified_ms INTEGER NOT NULL,
    full_text TEXT NOT NULL,
    chunk_count INTEGER NOT NULL,
    indexed_at INTEGER NOT NULL,
    created_at INTEGER NOT NULL,
    last_used_at INTEGER NOT NULL DEFAULT 0,
    extractor_version INTEGER NOT NULL DEFAULT 0
);
CREATE TABLE IF NOT EXISTS document_chunks (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    document_id INTEGER NOT NULL,
    chunk_index INTEGER NOT NULL,
    chunk_text TEXT NOT NULL,
    page_start INTEGER,
    page_end INTEGER,
    section_title TEXT,
    chapter_title TEXT,
    UNIQUE(document_id, chunk_index)
);
CREATE INDEX IF NOT EXISTS idx_doc_chunks_doc_id ON document_chunks(document_id);
CREATE TABLE IF NOT EXISTS chunk_embeddings (
    document_chunk_id INTEGER PRIMARY KEY,
    embedding BLOB NOT NULL
);
)sql";

std::expected<std::filesystem::path, std::string> create_parent_folder()
{
    auto path = doc_index_db_path();
    if (!path)
        return path;
    std::error_code error;
    std::filesystem::create_directories(path->parent_path(), error);
    if (error)
        return std::unexpected(error.message());
    return path;
}

bool has_extractor_version_column(Connection& connection)
{
    auto query
        = connection.prepare("SELECT COUNT(*) FROM pragma_table_info('documents') WHERE name='extractor_version'");
    if (!query)
        return false;
    auto stepped = query->step();
    std::int64_t count = 0;
    return stepped && *stepped && query->read(0, count) && count > 0;
}

// Rows written before the column existed get version 0 and so are never a cache hit again.
Status add_extractor_version_column(Connection& connection)
{
    if (has_extractor_version_column(connection))
        return {};
    if (auto altered
        = connection.execute("ALTER TABLE documents ADD COLUMN extractor_version INTEGER NOT NULL DEFAULT 0");
        !altered)
        return altered;
    diag_line("[Tolvane db] migrated documents: added extractor_version column (default 0)");
    return {};
}

} // namespace

std::expected<std::filesystem::path, std::string> doc_index_db_path()
{
    auto folder = platform::tolvane_data_dir();
    if (!folder)
        return folder;
    return *folder / "doc_index.db";
}

std::int64_t now_ms()
{
    const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
    if (since_epoch.count() < 0)
        return 0;
    return std::chrono::duration_cast<std::chrono::milliseconds>(since_epoch).count();
}

std::expected<Connection, std::string> connect_creating()
{
    auto path = create_parent_folder();
    if (!path)
        return std::unexpected(std::move(path.error()));
    return Connection::open(*path);
}

std::expected<std::optional<Connection>, std::string> connect_existing()
{
    auto path = doc_index_db_path();
    if (!path)
        return std::unexpected(std::move(path.error()));
    std::error_code error;
    if (!std::filesystem::exists(*path, error))
        return std::optional<Connection>{};
    auto connection = Connection::open(*path);
    if (!connection)
        return std::unexpected(std::move(connection.error()));
    return std::optional<Connection>(std::move(*connection));
}

std::expected<void, std::string> open_doc_index()
{
    auto connection = connect_creating();
    if (!connection)
        return std::unexpected(std::move(connection.error()));
    if (auto sized = connection->execute(PAGE_SIZE_PRAGMA); !sized)
        return sized;
    if (auto created = connection->execute(SCHEMA); !created)
        return created;
    if (auto added = add_extractor_version_column(*connection); !added)
        return added;
    return migrate_legacy_doc_chunks(*connection);
}

namespace {

std::expected<void, std::string> empty_doc_index()
{
    if (auto opened = open_doc_index(); !opened)
        return opened;
    auto connection = connect_creating();
    if (!connection)
        return std::unexpected(std::move(connection.error()));
    // The AUTOINCREMENT counters in sqlite_sequence are kept on purpose: an embedding job still
    // running for a removed document then writes onto ids that no new chunk will ever carry.
    auto cleared = in_transaction(*connection, [&]() -> Status {
        if (auto removed = connection->execute("DELETE FROM chunk_embeddings"); !removed)
            return removed;
        if (auto removed = connection->execute("DELETE FROM document_chunks"); !removed)
            return removed;
        return connection->execute("DELETE FROM documents");
    });
    if (!cleared)
        return cleared;
    // Hands the freed pages back to the file system, as deleting the file did. It waits for other
    // connections like any writer; when it cannot run, the cache is empty all the same.
    (void)connection->execute("VACUUM");
    return {};
}

// Deletes the file with its journal and creates it anew, the way to repair a file that cannot be
// opened or emptied (not a database, cut short, half migrated).
std::expected<void, std::string> recreate_doc_index()
{
    auto path = doc_index_db_path();
    if (!path)
        return std::unexpected(std::move(path.error()));
    for (const char* suffix : { "", "-journal", "-wal", "-shm" }) {
        std::error_code error;
        std::filesystem::remove(path->string() + suffix, error);
        if (error)
            return std::unexpected(error.message());
    }
    return open_doc_index();
}

} // namespace

std::expected<void, std::string> clear_doc_cache()
{
    if (auto emptied = empty_doc_index(); emptied)
        return {};
    diag_line("[Tolvane db] the document cache could not be emptied; creating it anew");
    return recreate_doc_index();
}

} // namespace tolvane::db
