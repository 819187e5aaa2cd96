/*
 * Drives the two PDF commands, and once ocr_document directly, with real recognition, and looks
 * for known words in the result. The RealOcr fixture gives each test its own temporary root,
 * command harness and stderr capture. Besides the words, the tests check page separators,
 * progress, the order of pages and what is left in the temporary root. Words are matched as
 * fragments, so that small differences in the rest of the recognised text do not matter.
 */
#include "ingest/document_ocr.hpp"
#include "ingest/ingest_fixture.hpp"
#include "support/call_harness.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

// Recognition by the real engine (Debian's tesseract on PATH) on small scanned pages.
namespace tolvane {
namespace {

using test::pdf_fixture;

constexpr auto LIMIT = std::chrono::seconds(120);

bool contains(const std::string& text, std::string_view part)
{
    return text.find(part) != std::string::npos;
}

// extract_pdf_text answers an object with a "text" member and ocr_pdf_pages a bare string; both
// are accepted. A failed answer is recorded as a test failure and gives an empty string, so the
// error is not read as a value.
std::string text_of(const CommandResult& answer)
{
    EXPECT_TRUE(answer) << answer.error();
    if (!answer)
        return {};
    return answer->is_string() ? answer->get<std::string>() : (*answer)["text"].get<std::string>();
}

// Members are built in this order and destroyed in reverse, so the temporary root exists before
// the harness and outlives it.
class RealOcr : public ::testing::Test {
protected:
    test::ScopedTempRoot m_temp;
    test::CallHarness m_harness;
    test::StderrLines m_stderr;
};

TEST_F(RealOcr, AScannedPageIsReadByBothCommands)
{
    const auto extracted
        = m_harness.call("extract_pdf_text", { { "path", pdf_fixture("scanned.pdf").string() } }, LIMIT);
    const std::string text = text_of(extracted);
    EXPECT_TRUE(contains(text, "QUICK BROWN FOXES")) << text;
    EXPECT_TRUE(contains(text, "JUMP OVER LAZY DOGS")) << text;
    EXPECT_EQ((*extracted)["page_count"], 1);
    EXPECT_EQ(std::count(text.begin(), text.end(), '\f'), 0);

    const std::string whole
        = text_of(m_harness.call("ocr_pdf_pages", { { "path", pdf_fixture("scanned.pdf").string() } }, LIMIT));
    EXPECT_TRUE(contains(whole, "QUICK BROWN FOXES\nJUMP OVER LAZY DOGS")) << whole;
    // Here a feed ends the page instead of separating it from the next: one page gives one feed,
    // where extract_pdf_text gave none.
    EXPECT_EQ(std::count(whole.begin(), whole.end(), '\f'), 1);
    EXPECT_TRUE(whole.ends_with("DOGS\f")) << whole;
    // Neither command may leave a page image or other file behind.
    EXPECT_TRUE(m_temp.entries().empty());
}

TEST_F(RealOcr, AMixedDocumentKeepsItsNativePagesAroundTheRecognisedOne)
{
    const auto answer = m_harness.call("extract_pdf_text", { { "path", pdf_fixture("mixed.pdf").string() } }, LIMIT);
    const std::string text = text_of(answer);
    std::vector<std::string> pages;
    std::size_t start = 0;
    // Cuts the text at each feed. The piece after the last feed is added below the loop, so two
    // feeds give three pages and an empty last page would still count.
    for (std::size_t feed; (feed = text.find('\f', start)) != std::string::npos; start = feed + 1)
        pages.push_back(text.substr(start, feed - start));
    pages.push_back(text.substr(start));
    ASSERT_EQ(pages.size(), 3U) << text;
    EXPECT_TRUE(pages[0].starts_with("Native opening page")) << pages[0];
    EXPECT_TRUE(contains(pages[1], "SCANNED MIDDLE PAGE\nHELLO WORLD")) << pages[1];
    EXPECT_TRUE(pages[2].starts_with("Native closing page")) << pages[2];
    const auto ocr_events = m_harness.app().events_named("ocr-progress");
    ASSERT_EQ(ocr_events.size(), 1U);
    EXPECT_EQ(ocr_events[0].payload["done"], 1);
    EXPECT_EQ(ocr_events[0].payload["total"], 1);
}

// Both commands are started before either is waited for, so their work can overlap. Working files
// named by page number alone could then collide, and one document would receive the other's words.
TEST_F(RealOcr, TwoDocumentsRecognisedAtOnceEachGetTheirOwnWords)
{
    auto first = m_harness.start("extract_pdf_text", { { "path", pdf_fixture("scanned.pdf").string() } });
    auto second = m_harness.start("extract_pdf_text", { { "path", pdf_fixture("scanned2.pdf").string() } });
    const std::string first_text = text_of(first->wait(LIMIT));
    const std::string second_text = text_of(second->wait(LIMIT));
    EXPECT_TRUE(contains(first_text, "LAZY DOGS")) << first_text;
    EXPECT_FALSE(contains(first_text, "ELEPHANTS")) << first_text;
    EXPECT_TRUE(contains(second_text, "PURPLE ELEPHANTS")) << second_text;
    EXPECT_FALSE(contains(second_text, "DOGS")) << second_text;
}

TEST_F(RealOcr, ALinkPlantedUnderTheFixedImageNameIsNeverWrittenThrough)
{
    const auto victim = m_temp.path() / "victim";
    std::ofstream(victim) << "keep";
    // Links with predictable image names lead to the victim file, so writing an image through
    // either one would overwrite "keep".
    for (const char* name : { "tolvane_hybrid_p0.png", "tolvane_ocr_p0.png" })
        std::filesystem::create_symlink(victim, m_temp.path() / name);
    EXPECT_TRUE(contains(
        text_of(m_harness.call("extract_pdf_text", { { "path", pdf_fixture("scanned.pdf").string() } }, LIMIT)),
        "LAZY DOGS"));
    EXPECT_TRUE(
        contains(text_of(m_harness.call("ocr_pdf_pages", { { "path", pdf_fixture("scanned.pdf").string() } }, LIMIT)),
            "LAZY DOGS"));
    std::ifstream in(victim);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "keep");
    EXPECT_TRUE(std::filesystem::is_symlink(m_temp.path() / "tolvane_ocr_p0.png"));
    // The victim and the two links make three entries; a fourth would be a leftover working file.
    EXPECT_EQ(m_temp.entries().size(), 3U);
}

TEST_F(RealOcr, PagesRecognisedInParallelComeBackInOrderWithoutHeadersOrPageNumbers)
{
    auto runtime = ingest::resolve_ocr_runtime();
    ASSERT_TRUE(runtime) << runtime.error();
    std::vector<std::uint32_t> done;
    const auto answer = ingest::ocr_document(
        pdf_fixture("scan4.pdf").string(), *runtime,
        [&](std::string_view, std::uint32_t page, std::uint32_t total) {
            EXPECT_EQ(total, 4U);
            // No lock is taken here, so the callback must not run on two threads at once. The
            // counts must also arrive rising from 1 to 4, whichever page is finished first.
            done.push_back(page);
        },
        2);
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_EQ(done, (std::vector<std::uint32_t>{ 1, 2, 3, 4 }));
    std::size_t position = 0;
    // The first letter is left out so that a match does not depend on how the capital was
    // recognised.
    for (const char* section : { "ection ONE", "ection TWO", "ection THREE", "ection FOUR" }) {
        // Each search begins at the previous match, so a section that came back too early would
        // not be found.
        const std::size_t found = answer->find(section, position);
        ASSERT_NE(found, std::string::npos) << section << " in order in " << *answer;
        position = found;
    }
    EXPECT_FALSE(contains(*answer, "QUARTERLY")) << *answer;
    EXPECT_EQ(std::count(answer->begin(), answer->end(), '\f'), 4);
    // A page number left in place would be the last line before its page's feed, as in "\n1\f".
    EXPECT_FALSE(contains(*answer, "\n1\f") || contains(*answer, "\n4\f")) << *answer;
}

} // namespace
} // namespace tolvane
