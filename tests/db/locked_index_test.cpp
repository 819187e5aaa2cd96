#include "db/document_store.hpp"
#include "db_fixture.hpp"
#include "support/call_harness.hpp"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>

namespace tolvane::db::test {
namespace {

// Another process holding doc_index.db in an exclusive transaction until released.
class ForeignLock {
public:
    explicit ForeignLock(const std::filesystem::path& file)
    {
        int ready[2];
        int release[2];
        if (pipe(ready) != 0 || pipe(release) != 0)
            throw std::runtime_error("pipe failed");
        // Forked while this process has no other thread, so the child may use SQLite freely.
        m_child = fork();
        if (m_child == 0) {
            close(ready[0]);
            close(release[1]);
            auto connection = Connection::open(file);
            const char status = connection && connection->execute("BEGIN EXCLUSIVE") ? 'y' : 'n';
            (void)!write(ready[1], &status, 1);
            char ignored = 0;
            (void)!read(release[0], &ignored, 1);
            _exit(0);
        }
        close(ready[1]);
        close(release[0]);
        m_release = release[1];
        char status = 'n';
        m_held = read(ready[0], &status, 1) == 1 && status == 'y';
        close(ready[0]);
    }
    ~ForeignLock() { release(); }

    bool held() const { return m_held; }
    void release()
    {
        if (m_child <= 0)
            return;
        close(m_release);
        int status = 0;
        waitpid(m_child, &status, 0);
        m_child = -1;
    }

private:
    pid_t m_child = -1;
    int m_release = -1;
    bool m_held = false;
};

using LockedIndex = DocIndexTest;

TEST_F(LockedIndex, WindowKeepsAnsweringWhileIndexCommandsWaitAndTheyRunInCallOrder)
{
    ASSERT_TRUE(open_doc_index());
    ASSERT_TRUE(store_indexed_document("/a.txt", 1, 2, "text", chunk_json({ "text" }), 1));
    ForeignLock lock(db_file());
    ASSERT_TRUE(lock.held());

    tolvane::test::CallHarness harness;
    const nlohmann::json document = { { "path", "/a.txt" }, { "fileSize", 1 }, { "modifiedMs", 2 } };
    const auto started = std::chrono::steady_clock::now();
    auto lookup = harness.start("lookup_doc_chunks", document);
    auto cleared = harness.start("clear_doc_cache");
    auto rows = harness.start("get_doc_chunk_rows", { { "path", "/a.txt" } });
    auto no_op = harness.call("cancel_indexing_path", { { "path", "/b.txt" } });
    const auto waited = std::chrono::steady_clock::now() - started;
    ASSERT_TRUE(no_op) << no_op.error();
    // The lock would hold a waiting window for the database's whole busy timeout (5 s); the no-op
    // answers in well under a millisecond, and the bound leaves room for a loaded machine.
    EXPECT_LT(waited, std::chrono::milliseconds(1000));
    EXPECT_FALSE(lookup->answered());

    lock.release();
    auto hit = lookup->wait();
    ASSERT_TRUE(hit) << hit.error();
    EXPECT_EQ((*hit)["full_text"], "text");
    ASSERT_TRUE(cleared->wait());
    auto after_clear = rows->wait();
    ASSERT_TRUE(after_clear) << after_clear.error();
    EXPECT_EQ(*after_clear, nlohmann::json::array());
}

} // namespace
} // namespace tolvane::db::test
