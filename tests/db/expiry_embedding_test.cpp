/*
 * Exercises the document index: expiry of unused documents, storing and loading embeddings, and
 * clearing the cache. Rows are written through the program's own functions, then aged, broken or
 * counted with direct SQL on the same file. Documents, chunks and embeddings are linked by ids, so
 * the tests count all three tables to see that they change together. The Expiry and EmbeddingStore
 * fixtures open the index first because raw SQL needs its tables, while the ClearCache tests do so
 * themselves, as some must start without a file.
 */
#include "db/document_lookup.hpp"
#include "db/document_store.hpp"
#include "db/embedding_store.hpp"
#include "db/expiry.hpp"
#include "db_fixture.hpp"
#include "support/call_harness.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <fstream>
#include <functional>

namespace tolvane::db::test {
namespace {

// 24 * 60 * 60 * 1000 milliseconds.
constexpr std::int64_t DAY_MS = 86'400'000;

class Expiry : public DocIndexTest {
protected:
    void SetUp() override { ASSERT_TRUE(open_doc_index()); }

    void store_aged(const std::string& path, std::int64_t last_used_at, std::int64_t indexed_at)
    {
        // Stored in the normal way first, since this call takes no timestamps; the SQL below then
        // sets them and gives each of the two chunks a four-byte embedding. The path is pasted
        // into that SQL, so it must not contain a single quote.
        ASSERT_TRUE(store_indexed_document(path, 1, 2, "text", chunk_json({ "a", "b" }), 2));
        sql(fmt::format("INSERT INTO chunk_embeddings SELECT dc.id, x'00000000' FROM document_chunks dc JOIN documents "
                        "d ON dc.document_id = d.id WHERE d.file_path = '{0}';"
                        "UPDATE documents SET last_used_at = {1}, indexed_at = {2} WHERE file_path = '{0}';",
            path, last_used_at, indexed_at)
                .c_str());
    }
};

TEST_F(Expiry, RemovesDocumentsUnusedForLongerThanTheLimitWithTheirChunksAndEmbeddings)
{
    const std::int64_t now = now_ms();
    // Last use decides where there is one: the document used 29 days ago stays although it was
    // indexed 40 days ago. A last_used_at of 0 means never used, and then indexed_at counts
    // instead.
    store_aged("/used-31-days-ago", now - 31 * DAY_MS, now - 40 * DAY_MS);
    store_aged("/used-29-days-ago", now - 29 * DAY_MS, now - 40 * DAY_MS);
    store_aged("/never-used-stored-31-days-ago", 0, now - 31 * DAY_MS);
    store_aged("/never-used-stored-29-days-ago", 0, now - 29 * DAY_MS);

    auto removed = expire_unused_documents(30);
    ASSERT_TRUE(removed) << removed.error();
    EXPECT_EQ(*removed, 2U);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM documents WHERE file_path LIKE '%29-days-ago'"), 2);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM documents"), 2);
    // Two documents remain with two chunks each, and each chunk has one embedding, so both counts
    // are 4.
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM document_chunks"), 4);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM chunk_embeddings"), 4);
    EXPECT_EQ(*expire_unused_documents(30), 0U);
}

TEST_F(Expiry, FailureRollsBackTheDocumentItWasRemoving)
{
    const std::int64_t now = now_ms();
    store_aged("/old", now - 31 * DAY_MS, 0);
    // The trigger refuses the delete of the document row. Its two chunks and two embeddings must
    // still be there afterwards, whichever of them had been deleted before the failure.
    sql("CREATE TRIGGER poison BEFORE DELETE ON documents BEGIN SELECT RAISE(ABORT, 'injected failure'); END;");
    auto removed = expire_unused_documents(30);
    ASSERT_FALSE(removed);
    EXPECT_EQ(removed.error(), "injected failure");
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM document_chunks"), 2);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM chunk_embeddings"), 2);
}

TEST_F(Expiry, HugeDayCountRemovesNothing)
{
    // One millisecond after the epoch is older than any ordinary limit. The largest day count
    // times 86,400,000 does not fit in 64 bits, and a product that wrapped round could give a
    // cutoff that removes this row.
    store_aged("/a", 1, 1);
    EXPECT_EQ(*expire_unused_documents(std::numeric_limits<std::uint64_t>::max()), 0U);
}

TEST(ExpiryWithoutFile, AnswersZeroAndCreatesNothing)
{
    tolvane::test::ScopedDataHome home;
    auto removed = expire_unused_documents(30);
    ASSERT_TRUE(removed);
    EXPECT_EQ(*removed, 0U);
    // Not even the folder may appear, so the check for a file has to come before anything that
    // creates one.
    EXPECT_FALSE(std::filesystem::exists(home.data_dir()));
}

TEST(EmbeddingBlob, LittleEndianFloatsWithTrailingBytesIgnored)
{
    const std::vector<float> values = { 1.0f, -2.5f, 3.0e-8f };
    const auto blob = embed_blob_from_floats(values);
    ASSERT_EQ(blob.size(), 12U);
    EXPECT_EQ(blob[0], std::byte{ 0x00 });
    EXPECT_EQ(blob[3], std::byte{ 0x3F }); // 1.0f is 0x3F800000, least significant byte first
    EXPECT_EQ(blob[2], std::byte{ 0x80 });
    EXPECT_EQ(embed_floats_from_blob(blob), values);

    auto longer = blob;
    // Thirteen bytes hold three floats and one byte over, which is dropped.
    longer.push_back(std::byte{ 0x7F });
    EXPECT_EQ(embed_floats_from_blob(longer), values);
    // Two bytes are less than one float, so the result is empty and not an error.
    EXPECT_TRUE(embed_floats_from_blob(std::vector<std::byte>(2)).empty());
}

class EmbeddingStore : public DocIndexTest {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(open_doc_index());
        std::vector<std::string> chunks;
        // The numbered texts let the tests check order and see which chunk was left out.
        for (int i = 0; i < 40; ++i)
            chunks.push_back(fmt::format("chunk {}", i));
        ASSERT_TRUE(store_indexed_document("/doc.txt", 1, 2, "text", chunk_json(chunks), chunks.size()));
    }
};

TEST_F(EmbeddingStore, UnembeddedListShrinksAsBatchesAreStored)
{
    auto pending = list_unembedded_chunks("/doc.txt");
    ASSERT_TRUE(pending);
    ASSERT_EQ(pending->size(), 40U);
    EXPECT_EQ((*pending)[39].chunk_text, "chunk 39");

    std::vector<ChunkEmbedding> batch;
    // Each vector holds its own index, so a mix-up between chunks would show when they are loaded.
    // Storing 32 of 40 leaves 8, the first of them "chunk 32".
    for (std::size_t i = 0; i < 32; ++i)
        batch.push_back({ (*pending)[i].id, { static_cast<float>(i) } });
    ASSERT_TRUE(store_chunk_embeddings(batch));
    auto rest = list_unembedded_chunks("/doc.txt");
    ASSERT_TRUE(rest);
    ASSERT_EQ(rest->size(), 8U);
    EXPECT_EQ((*rest)[0].chunk_text, "chunk 32");

    auto loaded = load_chunks_with_embeddings("/doc.txt");
    ASSERT_TRUE(loaded);
    ASSERT_EQ(loaded->size(), 40U);
    EXPECT_EQ((*loaded)[5].embedding, std::vector<float>{ 5.0f });
    // Loading also returns chunks that have no embedding yet, marked by an empty optional.
    EXPECT_EQ((*loaded)[35].embedding, std::nullopt);
    EXPECT_EQ((*loaded)[35].chunk_text, "chunk 35");
}

TEST_F(EmbeddingStore, EmptyVectorIsStoredAsAnEmptyBlobNotAsAMissingEmbedding)
{
    const auto pending = *list_unembedded_chunks("/doc.txt");
    // SQLite stores NULL when a blob is bound from a null pointer, and the data() of an empty
    // vector may be null. The length and type checks below make sure that a real blob of zero
    // bytes was written.
    const ChunkEmbedding empty{ pending[0].id, {} };
    auto stored = store_chunk_embeddings(std::span(&empty, 1));
    ASSERT_TRUE(stored) << stored.error();
    EXPECT_EQ(scalar("SELECT length(embedding) FROM chunk_embeddings"), 0);
    EXPECT_EQ(scalar("SELECT typeof(embedding) = 'blob' FROM chunk_embeddings"), 1);
    const auto loaded = *load_chunks_with_embeddings("/doc.txt");
    EXPECT_EQ(loaded[0].embedding, std::vector<float>{});
    // The chunk counts as embedded, so it is not listed as pending again.
    EXPECT_EQ(list_unembedded_chunks("/doc.txt")->size(), 39U);
}

TEST_F(EmbeddingStore, BatchWithOneFailingInsertLeavesNoneOfItStored)
{
    const auto pending = *list_unembedded_chunks("/doc.txt");
    // The trigger rejects only the third chunk. Two inserts come before it in the batch, so a
    // count of 0 afterwards shows that the batch is stored as a whole or not at all.
    sql(fmt::format("CREATE TRIGGER poison BEFORE INSERT ON chunk_embeddings WHEN NEW.document_chunk_id = {} "
                    "BEGIN SELECT RAISE(ABORT, 'injected failure'); END;",
        pending[2].id)
            .c_str());
    std::vector<ChunkEmbedding> batch;
    for (std::size_t i = 0; i < 4; ++i)
        batch.push_back({ pending[i].id, { 1.0f } });
    auto stored = store_chunk_embeddings(batch);
    ASSERT_FALSE(stored);
    EXPECT_EQ(stored.error(), "injected failure");
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM chunk_embeddings"), 0);
}

TEST_F(EmbeddingStore, ExistingEmbeddingIsReplaced)
{
    const auto pending = *list_unembedded_chunks("/doc.txt");
    const ChunkEmbedding first{ pending[0].id, { 1.0f, 2.0f } };
    const ChunkEmbedding second{ pending[0].id, { 3.0f } };
    ASSERT_TRUE(store_chunk_embeddings(std::span(&first, 1)));
    // A second vector for the same chunk is not an error, and nothing of the longer first one
    // remains.
    ASSERT_TRUE(store_chunk_embeddings(std::span(&second, 1)));
    EXPECT_EQ((*load_chunks_with_embeddings("/doc.txt"))[0].embedding, std::vector<float>{ 3.0f });
}

TEST_F(EmbeddingStore, ChunkWhoseBlobHoldsAnotherTypeIsSkipped)
{
    const auto pending = *list_unembedded_chunks("/doc.txt");
    // SQLite accepts text in this column, so loading has to check the type. Chunk 1 is left out
    // without failing the call, which moves "chunk 2" to index 1.
    sql(fmt::format("INSERT INTO chunk_embeddings VALUES ({}, 'text')", pending[1].id).c_str());
    const auto loaded = *load_chunks_with_embeddings("/doc.txt");
    ASSERT_EQ(loaded.size(), 39U);
    EXPECT_EQ(loaded[1].chunk_text, "chunk 2");
}

using ClearCache = DocIndexTest;

TEST_F(ClearCache, EmptiesEveryTableAndNeverHandsOutAnIdTwice)
{
    ASSERT_TRUE(open_doc_index());
    ASSERT_TRUE(store_indexed_document("/a.txt", 1, 2, "text", chunk_json({ "a", "b" }), 2));
    // Noted before the clear, to compare with the ids given out after it.
    const std::int64_t last_chunk_id = scalar("SELECT MAX(id) FROM document_chunks");
    sql("INSERT INTO chunk_embeddings SELECT id, x'00000000' FROM document_chunks;");

    tolvane::test::CallHarness harness;
    auto cleared = harness.call("clear_doc_cache");
    ASSERT_TRUE(cleared) << cleared.error();
    EXPECT_EQ(*cleared, nullptr);
    EXPECT_EQ(scalar("SELECT (SELECT COUNT(*) FROM documents) + (SELECT COUNT(*) FROM document_chunks) + "
                     "(SELECT COUNT(*) FROM chunk_embeddings)"),
        0);
    // The star unwraps the successful result; the value inside is empty because the document is no
    // longer cached.
    EXPECT_FALSE(*lookup_cached_document("/a.txt", 1, 2));

    ASSERT_TRUE(store_indexed_document("/b.txt", 1, 2, "text", chunk_json({ "c" }), 1));
    // Ids must go on rising after the clear, so that one kept from before cannot name a chunk of
    // another document.
    EXPECT_GT(scalar("SELECT MIN(id) FROM document_chunks"), last_chunk_id);
}

TEST_F(ClearCache, WithoutAFileCreatesAnEmptyDatabase)
{
    tolvane::test::CallHarness harness;
    auto cleared = harness.call("clear_doc_cache");
    ASSERT_TRUE(cleared) << cleared.error();
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM sqlite_master WHERE name = 'documents'"), 1);
}

TEST_F(ClearCache, ADamagedFileIsCreatedAnewAndLaterStoresWork)
{
    struct Case {
        const char* name;
        std::function<void()> damage;
    };
    const std::vector<Case> cases = {
        { "garbage bytes",
            [this] {
                std::filesystem::create_directories(m_home.data_dir());
                std::ofstream(db_file()) << std::string(8192, 'x');
                // SQLite names its rollback journal after the database file with "-journal" added;
                // a leftover one must not survive beside the new file.
                std::ofstream(db_file().string() + "-journal") << "stale journal";
            } },
        { "truncated file",
            [this] {
                ASSERT_TRUE(open_doc_index());
                ASSERT_TRUE(store_indexed_document("/a.txt", 1, 2, "text", chunk_json({ "a" }), 1));
                // SQLite pages are at least 512 bytes, so 100 bytes cut into the very first page.
                std::filesystem::resize_file(db_file(), 100);
            } },
        { "half-migrated old cache table",
            [this] {
                // This is a valid database, but it holds only the old table and none of the
                // current ones.
                sql("CREATE TABLE doc_chunks (file_path TEXT PRIMARY KEY, file_size INTEGER, modified_ms INTEGER, "
                    "full_text TEXT, chunks_json TEXT, chunk_count INTEGER, indexed_at INTEGER, created_at INTEGER);");
            } },
    };
    for (const auto& c : cases) {
        // Each case starts without a folder, which is why the garbage case has to create it before
        // writing.
        std::filesystem::remove_all(m_home.data_dir());
        c.damage();
        ::testing::internal::CaptureStderr();
        tolvane::test::CallHarness harness;
        auto cleared = harness.call("clear_doc_cache");
        ::testing::internal::GetCapturedStderr();
        ASSERT_TRUE(cleared) << c.name << ": " << cleared.error();
        EXPECT_FALSE(std::filesystem::exists(db_file().string() + "-journal")) << c.name;
        EXPECT_TRUE(open_doc_index()) << c.name;
        // Clearing has to leave a file that works, so a store and a lookup follow.
        ASSERT_TRUE(store_indexed_document("/b.txt", 1, 2, "text", chunk_json({ "b" }), 1)) << c.name;
        EXPECT_TRUE(*lookup_cached_document("/b.txt", 1, 2)) << c.name;
    }
}

TEST_F(ClearCache, SucceedsWhileAnotherConnectionHoldsTheFileOpen)
{
    ASSERT_TRUE(open_doc_index());
    ASSERT_TRUE(store_indexed_document("/a.txt", 1, 2, "text", chunk_json({ "a" }), 1));
    auto other = raw();
    // The other connection must see the result too. If the file were deleted and created again, on
    // Linux that connection would go on reading the old one and still count one document.
    ASSERT_TRUE(clear_doc_cache());
    auto statement = other.prepare("SELECT COUNT(*) FROM documents");
    ASSERT_TRUE(statement && statement->step());
    std::int64_t count = -1;
    ASSERT_TRUE(statement->read(0, count));
    EXPECT_EQ(count, 0);
}

} // namespace
} // namespace tolvane::db::test
