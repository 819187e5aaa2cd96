#include "ingest/ingest_fixture.hpp"
#include "ingest/pdf_document.hpp"
#include "platform/file_io.hpp"
#include "support/call_harness.hpp"
#include "support/temp_dir.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <fstream>

namespace tolvane {
namespace {

using test::FakeOcrEngine;
using test::pdf_fixture;

constexpr std::uint64_t MiB = 1u << 20;
const std::string TOO_LARGE = "Too large to index: more than 16 MiB of text, PDF text is indexed up to 16 MiB";

// A line of 100 bullets: 300 bytes of text from 100 glyphs, so that the text grows quickly for the
// time the reader spends on each glyph.
const std::string BULLETS(100, '\x95');

// The process's resident memory in bytes under `field` of /proc/self/status ("VmRSS", "VmHWM").
std::uint64_t memory_field(std::string_view field)
{
    const auto status = platform::read_small_file("/proc/self/status");
    if (!status)
        return 0;
    const std::size_t at = status->find(std::string(field) + ":");
    if (at == std::string::npos)
        return 0;
    return std::stoull(status->substr(at + field.size() + 1)) * 1024;
}

// Starts counting the process's peak memory afresh and answers its resident memory now.
std::uint64_t reset_peak_memory()
{
    std::ofstream("/proc/self/clear_refs") << "5";
    return memory_field("VmRSS");
}

// The "done" of every `event` after the first `skipped` ones.
std::vector<std::uint32_t> progress_done(const test::RecordingApp& app, std::string_view event, std::size_t skipped)
{
    std::vector<std::uint32_t> done;
    const auto recorded = app.events_named(event);
    for (std::size_t i = skipped; i < recorded.size(); ++i)
        done.push_back(recorded[i].payload["done"]);
    return done;
}

class PdfLimits : public ::testing::Test {
protected:
    std::string made_pdf(const std::string& name, const test::RepeatedPagePdf& pdf)
    {
        const auto file = m_folder.path() / name;
        test::write_repeated_page_pdf(file, pdf);
        return file.string();
    }
    CommandResult call(const std::string& command, const std::string& path)
    {
        test::StderrLines quiet;
        return m_harness.call(command, { { "path", path } }, std::chrono::seconds(60));
    }

    test::TempDir m_folder;
    test::CallHarness m_harness;
};

// The limit holds at page granularity: the most pages whose joined text fits are read as they always
// were, and a document of twice as many is refused at the next page without reading the rest.
TEST_F(PdfLimits, NativeTextBeyondSixteenMebibytesIsRefusedAtThePageThatGoesBeyondIt)
{
    const auto one = call("extract_pdf_text", made_pdf("one.pdf", { .pages = 1, .line = BULLETS, .lines = 100 }));
    ASSERT_TRUE(one) << one.error();
    const std::uint64_t page_bytes = (*one)["text"].get_ref<const std::string&>().size();
    ASSERT_GT(page_bytes, 30'000U);
    const int fitting = static_cast<int>((16 * MiB + 1) / (page_bytes + 1));

    const auto within
        = call("extract_pdf_text", made_pdf("within.pdf", { .pages = fitting, .line = BULLETS, .lines = 100 }));
    ASSERT_TRUE(within) << within.error();
    EXPECT_EQ((*within)["page_count"], fitting);
    EXPECT_EQ((*within)["text"].get_ref<const std::string&>().size(), fitting * (page_bytes + 1) - 1);
    const std::size_t earlier = m_harness.app().events_named("pdf-extract-progress").size();

    const auto beyond
        = call("extract_pdf_text", made_pdf("beyond.pdf", { .pages = 2 * fitting, .line = BULLETS, .lines = 100 }));
    ASSERT_FALSE(beyond);
    EXPECT_EQ(beyond.error(), TOO_LARGE);
    const auto done = progress_done(m_harness.app(), "pdf-extract-progress", earlier);
    ASSERT_FALSE(done.empty());
    EXPECT_EQ(done.back(), static_cast<std::uint32_t>(fitting));
}

// Scanned pages whose recognised text goes beyond the limit: both the patching of pages without text
// and the whole-document reading stop at the sixth page of 3 MiB.
TEST_F(PdfLimits, RecognisedTextBeyondSixteenMebibytesIsRefusedByBothOcrPaths)
{
    FakeOcrEngine engine;
    const std::string path = pdf_fixture("scan12.pdf").string();
    for (int page = 0; page < 12; ++page) {
        std::string text;
        for (int row = 0; text.size() < 3 * MiB; ++row)
            text += fmt::format("row {:07} of recognised page {}\n", row, page);
        engine.set_output(fmt::format("tolvane_hybrid_p{}", page), text);
        engine.set_output(fmt::format("tolvane_ocr_p{}", page), text);
    }
    for (const std::string command : { "extract_pdf_text", "ocr_pdf_pages" }) {
        const std::size_t earlier = m_harness.app().events_named("ocr-progress").size();
        const auto answer = call(command, path);
        ASSERT_FALSE(answer) << command;
        EXPECT_EQ(answer.error(), TOO_LARGE) << command;
        EXPECT_EQ(
            progress_done(m_harness.app(), "ocr-progress", earlier), (std::vector<std::uint32_t>{ 1, 2, 3, 4, 5 }))
            << command;
    }
}

// The limit is on the text that is kept, on both OCR paths: twelve scanned pages whose engine output
// is 18 MiB, two thirds of it blanks at the ends of lines, give 6 MiB of cleaned text, which both
// read whole, to the same text.
TEST_F(PdfLimits, RecognisedTextIsCountedAsCleanedByBothOcrPaths)
{
    FakeOcrEngine engine;
    const std::string path = pdf_fixture("scan12.pdf").string();
    std::uint64_t raw_bytes = 0;
    for (int page = 0; page < 12; ++page) {
        std::string text;
        for (int row = 0; text.size() < 3 * MiB / 2; ++row)
            text += fmt::format("row {:07} of recognised page {:02}{:68}\n", row, page, "");
        raw_bytes += text.size();
        engine.set_output(fmt::format("tolvane_hybrid_p{}", page), text);
        engine.set_output(fmt::format("tolvane_ocr_p{}", page), text);
    }
    ASSERT_GT(raw_bytes, 16 * MiB);

    const auto patched = call("extract_pdf_text", path);
    ASSERT_TRUE(patched) << patched.error();
    const std::string& patched_text = (*patched)["text"].get_ref<const std::string&>();
    EXPECT_LT(patched_text.size(), 7 * MiB);
    EXPECT_EQ(patched_text.substr(0, 34), "row 0000000 of recognised page 00\n");

    const auto whole = call("ocr_pdf_pages", path);
    ASSERT_TRUE(whole) << whole.error();
    EXPECT_TRUE(whole->get_ref<const std::string&>() == patched_text + "\f");
}

// The reader takes from the file only what it needs, so neither a 2,000 MiB PDF nor a file of nothing
// brings its size into memory; the file of nothing fails with the reader's text.
TEST_F(PdfLimits, AHugeFileIsReadWithoutItsSizeComingIntoMemory)
{
    const std::string huge = made_pdf(
        "huge.pdf", { .pages = 1, .line = "Text after a huge hole", .lines = 1, .xref_at = 2000 * MiB - 4096 });
    ASSERT_GT(std::filesystem::file_size(huge), 2000 * MiB - 4096);

    const auto empty = m_folder.path() / "nothing.pdf";
    std::ofstream(empty).close();
    ASSERT_EQ(::truncate(empty.c_str(), off_t(32 * MiB)), 0);

    std::uint64_t before = reset_peak_memory();
    const auto text = call("extract_pdf_text", huge);
    ASSERT_TRUE(text) << text.error();
    EXPECT_TRUE((*text)["text"].get_ref<const std::string&>().starts_with("Text after a huge hole\n"));
    EXPECT_LT(memory_field("VmHWM") - before, 32 * MiB);

    before = reset_peak_memory();
    const auto nothing = call("extract_pdf_text", empty.string());
    ASSERT_FALSE(nothing);
    EXPECT_EQ(nothing.error(),
        "PDF error: the file is not a PDF document that can be read (error: Couldn't read xref table)");
    EXPECT_LT(memory_field("VmHWM") - before, 16 * MiB);
}

// A document opened for rendering on several threads is the file that was checked: pointing its path
// at another PDF or at a device afterwards changes nothing for the threads that open it again.
TEST_F(PdfLimits, ALinkSwappedAfterOpeningIsNotWhatTheOtherThreadsRead)
{
    const auto link = m_folder.path() / "document.pdf";
    std::filesystem::create_symlink(pdf_fixture("text.pdf"), link);
    const auto document = ingest::PdfDocument::from_file(link);
    ASSERT_TRUE(document) << document.error();
    for (const std::filesystem::path& target : { pdf_fixture("mixed.pdf"), std::filesystem::path("/dev/zero") }) {
        std::filesystem::remove(link);
        std::filesystem::create_symlink(target, link);
        const auto again = document->open_again();
        ASSERT_TRUE(again) << target << ": " << again.error();
        EXPECT_EQ(again->page_count(), 2) << target;
        EXPECT_TRUE(again->page_text(0).value_or("").starts_with("Alpha native page one")) << target;
    }
}

} // namespace
} // namespace tolvane
