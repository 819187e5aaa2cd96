/*
 * Checks what opening the document index does to the database on disk: a first start, a repeated
 * start, an added column, rows moved out of doc_chunks, and files that cannot be opened. A test
 * first puts the disk in some state, through sql() or the filesystem, then opens the index and
 * reads the outcome back with scalar() or the lookup functions. Where the printed migration
 * messages matter, the open goes through captured_open(). The last test stands apart: it uses a
 * Connection of its own in a temporary folder to check how a query reports a failure between rows.
 */
#include "db/document_lookup.hpp"
#include "db/document_store.hpp"
#include "db/sqlite.hpp"
#include "db_fixture.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <fstream>

namespace tolvane::db::test {
namespace {

using Schema = DocIndexTest;

// Returns just what one open writes to stderr. The capture ends before the result is checked, so
// the check's own output stays out of the string. The check is an EXPECT because ASSERT macros
// need a function that returns void.
std::string captured_open()
{
    ::testing::internal::CaptureStderr();
    auto opened = open_doc_index();
    std::string output = ::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(opened) << opened.error();
    return output;
}

TEST_F(Schema, FirstStartCreatesFolderFileTablesAndIndexSilently)
{
    ASSERT_FALSE(std::filesystem::exists(m_home.data_dir()));
    EXPECT_EQ(captured_open(), "");
    EXPECT_TRUE(std::filesystem::exists(db_file()));
    // sqlite_master lists tables and indexes alike, so three tables and one index make 4.
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM sqlite_master WHERE name IN ('documents', 'document_chunks', "
                     "'chunk_embeddings', 'idx_doc_chunks_doc_id')"),
        4);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM pragma_table_info('documents') WHERE name='extractor_version'"), 1);
}

TEST_F(Schema, OpeningTwiceKeepsRowsAndWritesNothing)
{
    ASSERT_TRUE(open_doc_index());
    ASSERT_TRUE(store_indexed_document("/a.txt", 1, 2, "text", chunk_json({ "text" }), 1));
    EXPECT_EQ(captured_open(), "");
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM documents"), 1);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM document_chunks"), 1);
}

TEST_F(Schema, FileWithoutExtractorVersionGetsTheColumnOnceAndItsRowsNeverHit)
{
    sql("CREATE TABLE documents (id INTEGER PRIMARY KEY AUTOINCREMENT, file_path TEXT NOT NULL UNIQUE, "
        "file_size INTEGER NOT NULL, modified_ms INTEGER NOT NULL, full_text TEXT NOT NULL, chunk_count INTEGER NOT "
        "NULL, indexed_at INTEGER NOT NULL, created_at INTEGER NOT NULL, last_used_at INTEGER NOT NULL DEFAULT 0);"
        "INSERT INTO documents (file_path, file_size, modified_ms, full_text, chunk_count, indexed_at, created_at) "
        "VALUES ('/old.txt', 10, 20, 'old text', 1, 5, 5);");
    EXPECT_EQ(captured_open(), "[Tolvane db] migrated documents: added extractor_version column (default 0)\n");
    EXPECT_EQ(captured_open(), "");
    EXPECT_EQ(scalar("SELECT extractor_version FROM documents WHERE file_path = '/old.txt'"), 0);
    // Path, size and time equal the inserted row's, so none of these three can be what makes the
    // lookup miss.
    auto found = lookup_cached_document("/old.txt", 10, 20);
    ASSERT_TRUE(found);
    EXPECT_FALSE(*found);
}

TEST_F(Schema, CorruptFileReportsTheDatabaseError)
{
    std::filesystem::create_directories(m_home.data_dir());
    // The temporary stream closes at the end of this statement, so all 4096 bytes are on disk
    // before the open. They lack SQLite's file header, which SQLite reports with the text expected
    // below.
    std::ofstream(db_file()) << std::string(4096, 'x');
    auto opened = open_doc_index();
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error(), "file is not a database");
}

TEST_F(Schema, DataFolderBlockedByAFileReportsTheIoError)
{
    // A regular file takes a name that the data folder's path needs, so the folder cannot be
    // created. The message comes from the system and may vary, hence the check only that there is
    // one.
    std::ofstream(m_home.home() / "TolvaneLocal") << "not a folder";
    auto opened = open_doc_index();
    ASSERT_FALSE(opened);
    EXPECT_FALSE(opened.error().empty());
}

// The old single-table cache: one row per file with its chunk list as JSON text.
constexpr const char* LEGACY_TABLE
    = "CREATE TABLE doc_chunks (file_path TEXT PRIMARY KEY, file_size INTEGER, modified_ms INTEGER, full_text TEXT, "
      "chunks_json TEXT, chunk_count INTEGER, indexed_at INTEGER";

class LegacyMigration : public DocIndexTest {
protected:
    // A failed read is recorded here and then yields an empty list. A caller that goes on to index
    // the result must therefore assert its size first.
    std::vector<DocChunkRow> rows(const std::string& path)
    {
        auto found = get_doc_chunk_rows(path);
        EXPECT_TRUE(found) << found.error();
        return found ? *found : std::vector<DocChunkRow>{};
    }
};

TEST_F(LegacyMigration, RowsMoveWithPageRangesAndTitlesAndTheTableIsDropped)
{
    // LEGACY_TABLE stops before its closing parenthesis, so a test can append further columns and
    // must close the statement itself. The times 7, 8 and 9 differ so that a mixed-up column
    // shows. char(12) is the form feed that the JSON list spells as \f.
    sql((std::string(LEGACY_TABLE) + ", created_at INTEGER, last_used_at INTEGER);"
        + "INSERT INTO doc_chunks VALUES ('/a.pdf', 100, 200, 'INTRO' || char(10) || 'page' || char(12) || 'two', "
          "'[\"INTRO\\npage\\ftwo\"]', 1, 7, 8, 9);"
          "INSERT INTO doc_chunks VALUES ('/b.txt', 1, 2, 'b', 'not json', 1, 3, 4, 5);")
            .c_str());
    EXPECT_EQ(captured_open(), "[Tolvane db] migrated 2 document(s) from doc_chunks → documents/document_chunks\n");
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM sqlite_master WHERE name = 'doc_chunks'"), 0);

    EXPECT_EQ(scalar("SELECT created_at FROM documents WHERE file_path = '/a.pdf'"), 8);
    EXPECT_EQ(scalar("SELECT last_used_at FROM documents WHERE file_path = '/a.pdf'"), 9);
    EXPECT_EQ(scalar("SELECT extractor_version FROM documents WHERE file_path = '/a.pdf'"), 0);
    const auto moved = rows("/a.pdf");
    ASSERT_EQ(moved.size(), 1U);
    EXPECT_EQ(moved[0].chunk_text, "INTRO\npage\ftwo");
    // The chunk starts before the text's only form feed and ends after it, so it runs from page 1
    // to page 2.
    EXPECT_EQ(moved[0].page_start, 1);
    EXPECT_EQ(moved[0].page_end, 2);
    EXPECT_EQ(moved[0].section_title, "INTRO");

    // A chunk list that is not JSON brings its document without chunks.
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM documents WHERE file_path = '/b.txt'"), 1);
    EXPECT_TRUE(rows("/b.txt").empty());

    // Moved documents are never a cache hit.
    EXPECT_FALSE(*lookup_cached_document("/a.pdf", 100, 200));
    // With doc_chunks dropped there is nothing left to move, so the next start prints nothing.
    EXPECT_EQ(captured_open(), "");
}

TEST_F(LegacyMigration, TableWithoutUsageColumnsAgesFromIndexingTime)
{
    sql((std::string(LEGACY_TABLE) + ");" + "INSERT INTO doc_chunks VALUES ('/a.txt', 1, 2, 'x', '[\"x\"]', 1, 77);")
            .c_str());
    captured_open();
    // The row has no created_at of its own and takes its indexed_at, 77; the missing last_used_at
    // becomes 0.
    EXPECT_EQ(scalar("SELECT created_at FROM documents"), 77);
    EXPECT_EQ(scalar("SELECT last_used_at FROM documents"), 0);
}

TEST_F(LegacyMigration, EmptyTableReportsZeroAndIsDropped)
{
    sql((std::string(LEGACY_TABLE) + ");").c_str());
    EXPECT_EQ(captured_open(), "[Tolvane db] migrated 0 document(s) from doc_chunks → documents/document_chunks\n");
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM sqlite_master WHERE name = 'doc_chunks'"), 0);
}

TEST_F(LegacyMigration, PathAlreadyIndexedKeepsItsDocumentAndGainsOnlyFreePositions)
{
    ASSERT_TRUE(open_doc_index());
    ASSERT_TRUE(store_indexed_document("/a.txt", 1, 2, "new", chunk_json({ "new" }), 1));
    // The tables already exist, so the old table is added beside them and moved by the next open.
    // Position 0 is taken by "new", so "old0" is lost; position 1 is free, so "old1" goes in. The
    // document row keeps size 1, not 9.
    sql((std::string(LEGACY_TABLE) + ");"
        + "INSERT INTO doc_chunks VALUES ('/a.txt', 9, 9, 'old', '[\"old0\", \"old1\"]', 2, 1);")
            .c_str());
    captured_open();
    EXPECT_EQ(scalar("SELECT file_size FROM documents WHERE file_path = '/a.txt'"), 1);
    const auto merged = rows("/a.txt");
    ASSERT_EQ(merged.size(), 2U);
    EXPECT_EQ(merged[0].chunk_text, "new");
    EXPECT_EQ(merged[1].chunk_text, "old1");
}

TEST_F(LegacyMigration, UnreadableRowIsSkippedAndNotCounted)
{
    // The NULL full_text is what makes the first row unreadable. It must not stop the second row
    // from moving.
    sql((std::string(LEGACY_TABLE) + ");" + "INSERT INTO doc_chunks VALUES ('/a.txt', 1, 2, NULL, '[]', 0, 1);"
        + "INSERT INTO doc_chunks VALUES ('/b.txt', 1, 2, 'b', '[\"b\"]', 1, 1);")
            .c_str());
    EXPECT_EQ(captured_open(), "[Tolvane db] migrated 1 document(s) from doc_chunks → documents/document_chunks\n");
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM documents"), 1);
}

TEST_F(LegacyMigration, CreatedAtWithoutLastUsedAtFailsEveryStartWithEarlierStepsInPlace)
{
    sql((std::string(LEGACY_TABLE) + ", created_at INTEGER);").c_str());
    // The second start shows that the first failure neither repaired the old table nor changed the
    // error.
    for (int start = 0; start < 2; ++start) {
        auto opened = open_doc_index();
        ASSERT_FALSE(opened);
        EXPECT_EQ(opened.error(), "no such column: last_used_at");
    }
    // The three new tables plus the surviving doc_chunks make 4: the failed move undoes neither
    // the table creation nor loses the old data.
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM sqlite_master WHERE name IN ('documents', 'document_chunks', "
                     "'chunk_embeddings', 'doc_chunks')"),
        4);
}

} // namespace
} // namespace tolvane::db::test

namespace tolvane::db {
namespace {

TEST(SqliteRows, FailingStepMidResultIsAnErrorNotAShortResult)
{
    tolvane::test::TempDir folder;
    auto connection = Connection::open(folder.path() / "rows.db");
    ASSERT_TRUE(connection) << connection.error();
    ASSERT_TRUE(connection->execute("CREATE TABLE t (x INTEGER); INSERT INTO t VALUES (1), (2), (3), (4);"));
    // abs() of the smallest integer fails when SQLite reaches that row, after earlier rows were read.
    auto query = connection->prepare("SELECT CASE WHEN x = 3 THEN abs(-9223372036854775807 - 1) ELSE x END FROM t");
    ASSERT_TRUE(query) << query.error();
    std::vector<std::int64_t> seen;
    // Rows reach the callback as they are read, so 1 and 2 are already in the list when row 3
    // fails, and 4 is never reached. The returned result is the only sign that the list is
    // incomplete.
    const auto read = query->for_each_row([&] {
        std::int64_t value = 0;
        if (query->read(0, value))
            seen.push_back(value);
    });
    ASSERT_FALSE(read);
    EXPECT_NE(read.error().find("integer overflow"), std::string::npos) << read.error();
    EXPECT_EQ(seen, (std::vector<std::int64_t>{ 1, 2 }));
}

} // namespace
} // namespace tolvane::db
