/*
 * Checks that cancelling a path stops PDF text extraction and OCR between pages, with the error
 * "indexing_cancelled" and a line on standard error that names the page. A path is marked by the
 * cancel command or by ingest::cancel_indexing, and the mark outlasts refused calls until it is
 * cleared, so the fixture notes the paths it marks and clears them at the end. The two OCR tests
 * hold the fake engine on one page, cancel, release it, and then compare the error, the progress
 * numbers and the log line.
 */
#include "ingest/indexing_cancel_set.hpp"
#include "ingest/ingest_fixture.hpp"
#include "ingest/pdf_extraction.hpp"
#include "support/call_harness.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

namespace tolvane {
namespace {

using test::FakeOcrEngine;
using test::pdf_fixture;

bool has_line(const std::vector<std::string>& lines, const std::string& line)
{
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// Keeps the order in which events_named returns the events, so comparing with { 1, 2 } checks both
// how many pages were reported and their sequence.
std::vector<std::uint32_t> done_of(const test::RecordingApp& app, std::string_view event)
{
    std::vector<std::uint32_t> done;
    for (const auto& recorded : app.events_named(event))
        done.push_back(recorded.payload["done"]);
    return done;
}

class Cancellation : public ::testing::Test {
protected:
    void TearDown() override
    {
        // The marks sit behind free functions, not in the harness, so they would outlast this
        // test's objects.
        for (const auto& path : m_cancelled)
            ingest::clear_indexing_cancel(path);
    }
    void cancel(const std::string& path)
    {
        // Noted before the call, so TearDown clears the path even if the assertion fails; a failed
        // ASSERT leaves just this helper, and the test goes on.
        m_cancelled.push_back(path);
        ASSERT_TRUE(m_harness.call("cancel_indexing_path", { { "path", path } }));
    }
    // A copy of a fixture under a name of this test, so that no other test's path is cancelled.
    std::string copy_of(const std::string& fixture, const std::string& name)
    {
        const auto copy = m_folder.path() / name;
        std::filesystem::copy_file(pdf_fixture(fixture), copy);
        return copy.string();
    }

    test::TempDir m_folder;
    FakeOcrEngine m_engine;
    test::CallHarness m_harness;
    std::vector<std::string> m_cancelled;
};

TEST_F(Cancellation, APathCancelledBeforeTheStartStopsEveryCommandUntilThePageClearsIt)
{
    const std::string path = copy_of("scan4.pdf", "before.pdf");
    cancel(path);
    test::StderrLines captured;
    EXPECT_EQ(m_harness.call("extract_pdf_text", { { "path", path } }).error(), "indexing_cancelled");
    EXPECT_EQ(m_harness.call("ocr_pdf_pages", { { "path", path } }).error(), "indexing_cancelled");
    // Extraction is asked a second time, after OCR, to show that a refused call does not use up
    // the mark.
    EXPECT_EQ(m_harness.call("extract_pdf_text", { { "path", path } }).error(), "indexing_cancelled");
    const auto lines = captured.take();
    EXPECT_TRUE(has_line(lines, "[Tolvane pdf] cancelled before page 1 — path=" + path));
    EXPECT_TRUE(has_line(lines, "[Tolvane ocr] cancelled before page 1 — path=" + path));
    EXPECT_TRUE(m_harness.app().events().empty());
    EXPECT_TRUE(m_engine.calls().empty());
    EXPECT_TRUE(ingest::is_indexing_cancelled(path));

    ASSERT_TRUE(m_harness.call("clear_indexing_cancel", { { "path", path } }));
    EXPECT_TRUE(m_harness.call("extract_pdf_text", { { "path", path } }, std::chrono::seconds(60)));
}

TEST_F(Cancellation, PathsCompareByteForByte)
{
    const std::string path = copy_of("text.pdf", "Doc.pdf");
    // The first differs in case, the second by a trailing slash, and the third,
    // "<folder>/./Doc.pdf", leads to the same file through another string.
    for (const std::string& other :
        { (m_folder.path() / "doc.pdf").string(), path + "/", (m_folder.path() / "." / "Doc.pdf").string() })
        cancel(other);
    const auto answer = m_harness.call("extract_pdf_text", { { "path", path } });
    EXPECT_TRUE(answer) << answer.error();
}

TEST_F(Cancellation, ACancelBetweenNativePagesStopsAtTheNextTest)
{
    const std::string path = copy_of("text40.pdf", "forty.pdf");
    // cancel_indexing is called directly below, past the cancel helper, so the path is noted here
    // for TearDown.
    m_cancelled.push_back(path);
    std::vector<std::uint32_t> done;
    const ingest::ProgressSink progress = [&](std::string_view event, std::uint32_t page, std::uint32_t total) {
        EXPECT_EQ(event, "pdf-extract-progress");
        EXPECT_EQ(total, 40U);
        done.push_back(page);
        // The mark is set inside page 3's own progress call, so page 3 is already in the list and
        // the check after it ends the run before page 4.
        if (page == 3)
            ingest::cancel_indexing(path);
    };
    test::StderrLines captured;
    const auto answer = ingest::extract_pdf_text(path, progress, 1);
    const auto lines = captured.take();
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error(), "indexing_cancelled");
    EXPECT_EQ(done, (std::vector<std::uint32_t>{ 1, 2, 3 }));
    EXPECT_TRUE(has_line(lines, "[Tolvane pdf] cancelled after page 3 — path=" + path));
}

TEST_F(Cancellation, ACancelDuringAWholeDocumentOcrPageLetsThatPageFinish)
{
    const std::string path = copy_of("scan4.pdf", "during.pdf");
    // Image names count from 0: p0 runs freely and reports 1, while p1, the second page, is held
    // until after the cancel and then still reports 2.
    m_engine.hold_until("tolvane_ocr_p1", "go");
    test::StderrLines captured;
    auto outcome = m_harness.start("ocr_pdf_pages", { { "path", path } });
    ASSERT_TRUE(m_engine.wait_until_started("tolvane_ocr_p1"));
    // Pages may run ahead at once; the cancel comes once the first page has been delivered.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (m_harness.app().events_named("ocr-progress").empty() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    cancel(path);
    m_engine.release("go");
    const auto answer = outcome->wait(std::chrono::seconds(60));
    const auto lines = captured.take();
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error(), "indexing_cancelled");
    EXPECT_EQ(done_of(m_harness.app(), "ocr-progress"), (std::vector<std::uint32_t>{ 1, 2 }));
    EXPECT_TRUE(has_line(lines, "[Tolvane ocr] cancelled after page 2 — path=" + path));
}

TEST_F(Cancellation, ACancelDuringAnOcrPatchLetsThatPageFinish)
{
    const std::string path = copy_of("mixed.pdf", "patch.pdf");
    m_engine.hold_until("tolvane_hybrid_p1", "go");
    test::StderrLines captured;
    auto outcome = m_harness.start("extract_pdf_text", { { "path", path } });
    ASSERT_TRUE(m_engine.wait_until_started("tolvane_hybrid_p1"));
    cancel(path);
    m_engine.release("go");
    const auto answer = outcome->wait(std::chrono::seconds(60));
    const auto lines = captured.take();
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error(), "indexing_cancelled");
    // Whole-document OCR logs image index 1 as "page 2", but this path logs it as "page index 1",
    // and its progress number is 1.
    EXPECT_EQ(done_of(m_harness.app(), "ocr-progress"), (std::vector<std::uint32_t>{ 1 }));
    EXPECT_TRUE(has_line(lines, "[Tolvane pdf hybrid] cancelled after OCR page index 1 — path=" + path));
}

} // namespace
} // namespace tolvane
