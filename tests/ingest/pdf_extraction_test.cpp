/*
 * Runs the extract_pdf_text command on fixture PDFs through a call harness, with a fake OCR engine
 * whose output or failure is set per page. The PdfExtraction fixture makes the call and keeps the
 * stderr lines it wrote, so a test can compare the answer, the recorded progress events, the log
 * and the engine's calls. Together the cases follow the path from native text, through the choice
 * of pages for OCR, to the patched and joined result. The last two tests call the page selection
 * and joining functions directly.
 */
#include "ingest/ingest_fixture.hpp"
#include "ingest/pdf_extraction.hpp"
#include "support/call_harness.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

namespace tolvane {
namespace {

using test::FakeOcrEngine;
using test::pdf_fixture;

using Progress = std::vector<std::pair<std::uint32_t, std::uint32_t>>;

// The expected payload borrows done and total from the recorded event itself, so the comparison
// pins down the path and the exact set of keys. The numbers go back to the caller in event order,
// to be checked there.
Progress progress(const test::RecordingApp& app, std::string_view event, const std::string& path)
{
    Progress seen;
    for (const auto& recorded : app.events_named(event)) {
        EXPECT_EQ(recorded.payload,
            (nlohmann::json{
                { "done", recorded.payload["done"] }, { "path", path }, { "total", recorded.payload["total"] } }));
        seen.emplace_back(
            recorded.payload["done"].get<std::uint32_t>(), recorded.payload["total"].get<std::uint32_t>());
    }
    return seen;
}

bool any_line_starts(const std::vector<std::string>& lines, std::string_view prefix)
{
    return std::any_of(lines.begin(), lines.end(), [&](const auto& line) { return line.starts_with(prefix); });
}

class PdfExtraction : public ::testing::Test {
protected:
    // Stderr is captured just for the length of the call, and m_lines is overwritten by the next
    // one, so log checks must come before a second extract in the same test.
    CommandResult extract(const std::string& path)
    {
        test::StderrLines captured;
        auto answer = m_harness.call("extract_pdf_text", { { "path", path } }, std::chrono::seconds(60));
        m_lines = captured.take();
        return answer;
    }

    test::CallHarness m_harness;
    std::vector<std::string> m_lines;
};

TEST_F(PdfExtraction, TextPagesAreJoinedWithFormFeedsWithoutAnyOcr)
{
    FakeOcrEngine engine;
    const std::string path = pdf_fixture("text.pdf").string();
    const auto answer = extract(path);
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_EQ((*answer)["page_count"], 2);
    const std::string text = (*answer)["text"];
    // Form feeds separate pages rather than end them: two pages give one feed.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\f'), 1);
    // A find result of 0 means that the first page begins with this text.
    EXPECT_EQ(text.substr(0, text.find('\f')).find("Alpha native page one\nsecond line of alpha"), 0U) << text;
    EXPECT_NE(text.find("\fBeta native page two"), std::string::npos) << text;
    EXPECT_EQ(progress(m_harness.app(), "pdf-extract-progress", path), (Progress{ { 1, 2 }, { 2, 2 } }));
    EXPECT_TRUE(m_harness.app().events_named("ocr-progress").empty());
    EXPECT_FALSE(any_line_starts(m_lines, "[Tolvane pdf hybrid]"));
    EXPECT_TRUE(engine.calls().empty());
}

TEST_F(PdfExtraction, FilesThatCannotBeReadFailWithTheReadersOrSystemsText)
{
    FakeOcrEngine engine;
    const auto encrypted = extract(pdf_fixture("encrypted.pdf").string());
    ASSERT_FALSE(encrypted);
    EXPECT_TRUE(encrypted.error().starts_with("PDF error: the document is encrypted and needs a password"))
        << encrypted.error();
    const auto broken = extract(pdf_fixture("broken.pdf").string());
    ASSERT_FALSE(broken);
    EXPECT_TRUE(broken.error().starts_with("PDF error: the file is not a PDF document that can be read"))
        << broken.error();
    // A missing file is reported in the system's words, without the "PDF error: " prefix that the
    // two unreadable documents get.
    EXPECT_EQ(extract("/nonexistent/file.pdf").error(), "No such file or directory (os error 2)");
    EXPECT_TRUE(engine.calls().empty());
    // Checked after all three calls, so none of these failures may have sent a progress event.
    EXPECT_TRUE(m_harness.app().events().empty());
}

TEST_F(PdfExtraction, OnlyTheScannedPageIsPatchedWithItsCleanedOcrText)
{
    FakeOcrEngine engine;
    // Page numbers in these names count from zero, so p1 is the middle page. Cleaning turns CRLF
    // into a line feed, shrinks the blank run to one empty line and drops the trailing blanks and
    // the feed, which leaves "Recognised\n\nmiddle".
    engine.set_output("tolvane_hybrid_p1", "Recognised\r\n\r\n\r\nmiddle   \n\n\f");
    const std::string path = pdf_fixture("mixed.pdf").string();
    const auto answer = extract(path);
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_EQ((*answer)["page_count"], 3);
    // The native pages keep their closing "\n\n"; the recognised page alone has lost its trailing
    // blank lines.
    EXPECT_EQ((*answer)["text"], "Native opening page\n\n\fRecognised\n\nmiddle\fNative closing page\n\n");
    // The OCR total counts the pages selected for recognition, here 1, while the extraction total
    // below counts all 3 pages.
    EXPECT_EQ(progress(m_harness.app(), "ocr-progress", path), (Progress{ { 1, 1 } }));
    EXPECT_EQ(progress(m_harness.app(), "pdf-extract-progress", path), (Progress{ { 1, 3 }, { 2, 3 }, { 3, 3 } }));
    ASSERT_EQ(engine.calls().size(), 1U);
    EXPECT_TRUE(
        std::find(m_lines.begin(), m_lines.end(), "[Tolvane pdf hybrid] native=3 pages, selecting 1 for OCR patching")
        != m_lines.end());
    // The "chars" in this line are bytes of the joined text: 21 + 1 + 18 + 1 + 21 = 62 here.
    EXPECT_TRUE(std::find(m_lines.begin(), m_lines.end(),
                    "[Tolvane pdf hybrid] done — 3 pages, OCR-patched 1 — "
                        + std::to_string((*answer)["text"].get<std::string>().size()) + " chars total")
        != m_lines.end());
}

TEST_F(PdfExtraction, AFailedOrBlankRecognitionKeepsTheNativeTextAndStillReportsProgress)
{
    FakeOcrEngine engine;
    engine.set_failure("tolvane_hybrid_p0", 3, "  engine broke \n");
    const std::string path = pdf_fixture("scanned.pdf").string();
    const auto failed = extract(path);
    ASSERT_TRUE(failed) << failed.error();
    // An engine that exits with 3 does not fail the command: the page falls back to its native
    // text, which is empty for this scan.
    EXPECT_EQ(*failed, (nlohmann::json{ { "text", "" }, { "page_count", 1 } }));
    EXPECT_EQ(progress(m_harness.app(), "ocr-progress", path), (Progress{ { 1, 1 } }));
    EXPECT_TRUE(
        std::find(m_lines.begin(), m_lines.end(), "[Tolvane ocr] tesseract non-zero exit 3, stderr: engine broke")
        != m_lines.end());

    FakeOcrEngine blank;
    blank.set_output("tolvane_hybrid_p1", " \n\t\n");
    const auto kept = extract(pdf_fixture("mixed.pdf").string());
    ASSERT_TRUE(kept) << kept.error();
    // Output of nothing but blanks counts as no result, so the middle page stays empty and its two
    // separators stand side by side.
    EXPECT_EQ((*kept)["text"], "Native opening page\n\n\f\fNative closing page\n\n");
}

TEST_F(PdfExtraction, AMissingEngineGivesTheNativeText)
{
    FakeOcrEngine engine;
    // With the engine's file gone the runtime lookup fails, which must lead to a logged
    // native-only answer and not to an error.
    std::filesystem::remove(engine.engine());
    const auto answer = extract(pdf_fixture("mixed.pdf").string());
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_EQ((*answer)["text"], "Native opening page\n\n\f\fNative closing page\n\n");
    EXPECT_TRUE(std::find(m_lines.begin(), m_lines.end(),
                    "[Tolvane pdf hybrid] OCR runtime unavailable (ocr_runtime_missing:tesseract) — returning "
                    "native-only")
        != m_lines.end());
    EXPECT_TRUE(m_harness.app().events_named("ocr-progress").empty());
}

TEST_F(PdfExtraction, InvalidEngineOutputArrivesAsReplacementCharacters)
{
    FakeOcrEngine engine;
    // C3 opens a two-byte UTF-8 sequence, but 28 is a plain "(" and cannot continue it. So C3
    // alone is replaced and the bracket survives; FF is invalid anywhere.
    engine.set_output("tolvane_hybrid_p0", "ok \xC3\x28 word \xFF\n");
    const auto answer = extract(pdf_fixture("scanned.pdf").string());
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_EQ((*answer)["text"], "ok \xEF\xBF\xBD( word \xEF\xBF\xBD");
}

// The share is taken over characters that are not blank. Nine letters and one replacement give 1
// in 10, which needs OCR; ten letters give 1 in 11, which does not. In the last case 2 of 18
// qualifies, though with the four spaces counted it would be 2 of 22 and fall short.
TEST(PageSelection, PagesWithoutTextOrWithATenthReplacementCharactersNeedOcr)
{
    const std::string replacement = "\xEF\xBF\xBD";
    const std::vector<std::pair<std::string, bool>> cases = {
        { "abcdefghi" + replacement, true },
        { "abcdefghij" + replacement, false },
        { " \n\f\t \u3000", true },
        { "", true },
        { "a", false },
        { replacement + replacement + " text text text text", true },
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(ingest::needs_ocr(text), expected) << text;
}

// Feeds inside a page are removed so that the remaining ones mark page boundaries. An empty last
// page still gets its separator, but a result made up of blanks and feeds alone becomes an empty
// string.
TEST(PageJoining, FormFeedsInsidePagesGoAndBlankResultsAreEmpty)
{
    EXPECT_EQ(ingest::join_pages({ "a\fb", "c", "" }), "ab\fc\f");
    EXPECT_EQ(ingest::join_pages({ " ", "\f", "\n" }), "");
    EXPECT_EQ(ingest::join_pages({}), "");
    EXPECT_EQ(ingest::join_pages({ "only" }), "only");
}

} // namespace
} // namespace tolvane
