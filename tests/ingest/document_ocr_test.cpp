/*
 * Runs the command ocr_pdf_pages on PDF fixtures with a fake engine whose output or failure can be
 * set per page image, and compares the joined text, the progress numbers, the engine's logged
 * calls and the lines on standard error. The fixture's ocr helper captures those lines for one
 * call and leaves them in m_lines, so log checks must come before the next call. A temporary root
 * of the test's own shows whether page images are left behind.
 */
#include "ingest/ingest_fixture.hpp"
#include "support/call_harness.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

namespace tolvane {
namespace {

using test::FakeOcrEngine;
using test::pdf_fixture;

bool has_line(const std::vector<std::string>& lines, const std::string& line)
{
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

class DocumentOcr : public ::testing::Test {
protected:
    CommandResult ocr(const std::string& path)
    {
        test::StderrLines captured;
        auto answer = m_harness.call("ocr_pdf_pages", { { "path", path } }, std::chrono::seconds(60));
        m_lines = captured.take();
        return answer;
    }
    std::vector<std::uint32_t> progress_done(std::uint32_t total)
    {
        std::vector<std::uint32_t> done;
        for (const auto& event : m_harness.app().events_named("ocr-progress")) {
            EXPECT_EQ(event.payload["total"], total);
            done.push_back(event.payload["done"]);
        }
        return done;
    }

    test::ScopedTempRoot m_temp;
    FakeOcrEngine m_engine;
    test::CallHarness m_harness;
    std::vector<std::string> m_lines;
};

TEST_F(DocumentOcr, EachPageRunsTheEngineWithItsExactArgumentsOnAnImageInAPrivateFolder)
{
    const std::string path = pdf_fixture("scan4.pdf").string();
    const auto answer = ocr(path);
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_EQ(
        *answer, "text of tolvane_ocr_p0\ftext of tolvane_ocr_p1\ftext of tolvane_ocr_p2\ftext of tolvane_ocr_p3\f");
    EXPECT_EQ(progress_done(4), (std::vector<std::uint32_t>{ 1, 2, 3, 4 }));

    const auto calls = m_engine.calls();
    ASSERT_EQ(calls.size(), 4U);
    std::vector<std::string> sorted = calls;
    // Pages may run at the same time, so the calls can be logged in any order; with one-digit
    // indexes a plain text sort gives page order.
    std::sort(sorted.begin(), sorted.end());
    // Taken from whichever call was logged first; the loop below compares all four with it, which
    // shows that the images share one folder.
    const std::string folder = calls[0].substr(0, calls[0].find("/tolvane_ocr_p"));
    EXPECT_EQ(std::filesystem::path(folder).parent_path(), m_temp.path());
    const std::string tessdata = m_engine.tessdata().string();
    for (int page = 0; page < 4; ++page) {
        EXPECT_EQ(sorted[static_cast<std::size_t>(page)],
            folder + "/tolvane_ocr_p" + std::to_string(page) + ".png stdout -l eng --tessdata-dir " + tessdata
                + " --oem 1 --psm 4 --dpi 300 | TESSDATA_PREFIX=" + tessdata
                + " OMP_THREAD_LIMIT=1 | image=file folder_mode=700");
    }
    EXPECT_TRUE(m_temp.entries().empty()) << "page images and their folder outlive the call";

    EXPECT_TRUE(has_line(m_lines, "[Tolvane ocr] enter — path=" + path));
    EXPECT_TRUE(has_line(m_lines, "[Tolvane ocr] PDF loaded — total_pages=4"));
    // The count is the answer's length in bytes: 22 characters and a form feed per page, 4 × 23 =
    // 92.
    EXPECT_TRUE(has_line(m_lines,
        "[Tolvane ocr] done — 4 page(s) → " + std::to_string(answer->get<std::string>().size()) + " chars total"));
}

TEST_F(DocumentOcr, RunningHeadersAndPageNumbersGoWhereTheyRecurOnThreePages)
{
    // QUARTERLY FIGURES opens two pages but stands on all four, counting the line before "end";
    // its opening copy goes and the inner one stays. "Only twice header" is on two pages and
    // stays. The closing numbers 1 to 4 go although they differ, and Seven77 stays although it
    // recurs on four pages.
    const std::vector<std::string> headers
        = { "QUARTERLY FIGURES", "QUARTERLY FIGURES", "Only twice header", "Only twice header" };
    for (int page = 0; page < 4; ++page) {
        m_engine.set_output("tolvane_ocr_p" + std::to_string(page),
            headers[static_cast<std::size_t>(page)] + "\nSeven77\nbody " + std::to_string(page)
                + "\nQUARTERLY FIGURES\nend\n" + std::to_string(page + 1) + "\n\n");
    }
    const auto answer = ocr(pdf_fixture("scan4.pdf").string());
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_EQ(*answer,
        "Seven77\nbody 0\nQUARTERLY FIGURES\nend\f"
        "Seven77\nbody 1\nQUARTERLY FIGURES\nend\f"
        "Only twice header\nSeven77\nbody 2\nQUARTERLY FIGURES\nend\f"
        "Only twice header\nSeven77\nbody 3\nQUARTERLY FIGURES\nend\f");
}

TEST_F(DocumentOcr, AFailingEngineRunBlanksItsPageAndBlankPagesKeepTheirFormFeed)
{
    m_engine.set_failure("tolvane_ocr_p2", 1, "\xFF bad image\n");
    // The engine's own form feed must be dropped with the blanks, or the answer would hold five
    // form feeds instead of four and the last page would shift.
    m_engine.set_output("tolvane_ocr_p1", "  \n\f");
    const auto answer = ocr(pdf_fixture("scan4.pdf").string());
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_EQ(*answer, "text of tolvane_ocr_p0\f\f\ftext of tolvane_ocr_p3\f");
    // This line counts pages from 0, as the image name does, and the byte 0xFF, which is not valid
    // UTF-8, appears as U+FFFD.
    EXPECT_TRUE(has_line(m_lines, "[Tolvane ocr] page 2 — tesseract non-zero exit 1, stderr: \xEF\xBF\xBD bad image"));
    EXPECT_EQ(progress_done(4), (std::vector<std::uint32_t>{ 1, 2, 3, 4 }));
}

TEST_F(DocumentOcr, NothingReadableIsTheEmptyTextNotAnError)
{
    for (int page = 0; page < 4; ++page)
        m_engine.set_output("tolvane_ocr_p" + std::to_string(page), "\n \n");
    const auto answer = ocr(pdf_fixture("scan4.pdf").string());
    ASSERT_TRUE(answer) << answer.error();
    // Joined like other pages, the four blank ones would give four form feeds instead.
    EXPECT_EQ(*answer, "");
    EXPECT_TRUE(has_line(m_lines, "[Tolvane ocr] post-cleanup text empty across 4 page(s) — routing as no_text"));
}

TEST_F(DocumentOcr, FailuresThatStopTheWholeCommand)
{
    const auto locked = ocr(pdf_fixture("encrypted.pdf").string());
    EXPECT_TRUE(locked.error().starts_with("pdfium_load_failed: PDF error: the document is encrypted"))
        << locked.error();
    EXPECT_TRUE(has_line(m_lines, "[Tolvane ocr] FAIL " + locked.error()));

    // The file is removed first because writing into the old one would keep its execute
    // permission; the new one has none, so starting it fails with error 13. Unlike a nonzero exit,
    // which blanks one page, this ends the whole command.
    std::filesystem::remove(m_engine.engine());
    std::ofstream(m_engine.engine()) << "not a program";
    const auto not_started = ocr(pdf_fixture("scan4.pdf").string());
    EXPECT_EQ(not_started.error(), "tesseract_spawn_error:Permission denied (os error 13)");
    EXPECT_TRUE(has_line(m_lines,
        "[Tolvane ocr] FAIL tesseract_spawn_error: exe=" + m_engine.engine().string()
            + " error=Permission denied (os error 13)"));
    EXPECT_TRUE(m_temp.entries().empty());
}

TEST(DocumentOcrFolders, AnImageFolderThatCannotBeMadeFailsTheImageWrite)
{
    FakeOcrEngine engine;
    test::TempDir holder;
    // With a regular file as TMPDIR, making a folder beneath it fails with "Not a directory",
    // before the engine has run.
    const auto not_a_folder = holder.path() / "file";
    std::ofstream(not_a_folder) << "x";
    test::ScopedEnv temp("TMPDIR", not_a_folder.string());
    test::CallHarness harness;
    test::StderrLines captured;
    const auto answer
        = harness.call("ocr_pdf_pages", { { "path", pdf_fixture("scan4.pdf").string() } }, std::chrono::seconds(60));
    captured.take();
    ASSERT_FALSE(answer);
    EXPECT_TRUE(answer.error().starts_with("img_write_error: Not a directory")) << answer.error();
    EXPECT_TRUE(engine.calls().empty());
}

} // namespace
} // namespace tolvane
