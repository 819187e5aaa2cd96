/*
 * Reads a whole PDF by OCR and returns its cleaned text, each page closed by a form feed.
 * ocr_document hands all page numbers to a pipeline and takes the results one at a time, while
 * page_text decides whether an outcome is text, a blank page or the end of the run. The raw pages
 * are kept until the last one is read, because repeated headers and footers only show when lines
 * are counted over all of them. Cancellation and the size limit are checked along the way, and
 * either one discards everything read so far.
 */
#include "ingest/document_ocr.hpp"

#include "core/diagnostics.hpp"
#include "core/unicode_text.hpp"
#include "ingest/indexing_cancel_set.hpp"
#include "ingest/page_ocr.hpp"
#include "ingest/pdf_document.hpp"
#include "ingest/text_cleanup.hpp"
#include "ingest/text_limit.hpp"

#include <fmt/format.h>

#include <numeric>
#include <vector>

namespace tolvane::ingest {
namespace {

constexpr std::string_view OCR = "[Tolvane ocr] ";
constexpr std::string_view IMAGE_PREFIX = "tolvane_ocr_p";

bool cancelled(const std::string& path, std::string_view line)
{
    if (!is_indexing_cancelled(path))
        return false;
    diag_line(fmt::format("{} — path={}", line, path));
    return true;
}

// The raw text of one page, or the error that stops the whole command.
std::expected<std::string, std::string> page_text(PageRecognition page, const OcrRuntime& runtime)
{
    using Status = PageRecognition::Status;
    // An engine failure costs only its own page, which goes on as blank; the open, render, encode,
    // write and spawn failures end the whole document.
    switch (page.status) {
    case Status::Text:
        return std::move(page.text);
    case Status::EngineFailed:
        diag_line(fmt::format(
            "{}page {} — tesseract non-zero exit {}, stderr: {}", OCR, page.page, page.exit_code, page.standard_error));
        return std::string();
    case Status::OpenFailed:
        return std::unexpected(fmt::format("page_error {}: {}", page.page, page.error));
    case Status::RenderFailed:
        return std::unexpected(fmt::format("render_error {}: {}", page.page, page.error));
    case Status::EncodeFailed:
        return std::unexpected("img_encode_error: " + page.error);
    case Status::WriteFailed:
        return std::unexpected("img_write_error: " + page.error);
    case Status::SpawnFailed:
        diag_line(fmt::format(
            "{}FAIL tesseract_spawn_error: exe={} error={}", OCR, runtime.tesseract_exe.string(), page.error));
        return std::unexpected("tesseract_spawn_error:" + page.error);
    }
    return std::string();
}

// What a recognised page adds to the answer, counted against the limit as it is read: the page
// cleaned as a patched page is, when that is not blank, and its form feed. Dropping the running
// headers and footers, which needs every page, only shortens a page further.
std::uint64_t cleaned_bytes(std::string_view page)
{
    const std::string cleaned = normalize_extracted_text(page, {});
    // A page cleaned to "abc" counts 4 bytes and a blank page counts 1, matching what
    // clean_document appends for them.
    return (unicode::trim_white_space(cleaned).empty() ? 0 : cleaned.size()) + 1;
}

// Works in two passes: the first counts lines over all pages to find the repeated ones, the second
// cleans each page without them.
std::string clean_document(const std::vector<std::string>& pages)
{
    LineCounts counts;
    for (const std::string& page : pages) {
        for (const std::string& line : collect_page_lines(page))
            ++counts[line];
    }
    const LineSet drop = repeated_line_set(counts, REPEATED_LINE_THRESHOLD);
    std::string answer;
    for (const std::string& page : pages) {
        std::string cleaned = normalize_extracted_text(page, drop);
        if (!unicode::trim_white_space(cleaned).empty())
            answer += cleaned;
        // Added for blank pages too, so the number of form feeds equals the number of pages. Pages
        // cleaned to "A", "" and "B" give "A\f\fB\f".
        answer.push_back('\f');
    }
    return answer;
}

} // namespace

std::expected<std::string, std::string> ocr_document(
    const std::string& path, const OcrRuntime& runtime, const ProgressSink& progress, unsigned workers)
{
    auto document = PdfDocument::from_file(path);
    if (!document) {
        diag_line(fmt::format("{}FAIL pdfium_load_failed: {}", OCR, document.error()));
        return std::unexpected("pdfium_load_failed: " + document.error());
    }
    const auto total = static_cast<std::uint32_t>(document->page_count());
    diag_line(fmt::format("{}PDF loaded — total_pages={}", OCR, total));

    std::vector<int> all_pages(total);
    // Page numbers are 0-based here, so three pages give 0, 1, 2; log lines and progress use m +
    // 1.
    std::iota(all_pages.begin(), all_pages.end(), 0);
    // Built from the document and declared after it, so it is destroyed first on every return
    // path.
    PageOcrPipeline pipeline(*document, runtime, all_pages, std::string(IMAGE_PREFIX), workers);
    std::vector<std::string> pages;
    pages.reserve(total);
    std::uint64_t text_bytes = 0;
    for (std::uint32_t m = 0; m < total; ++m) {
        if (cancelled(path, fmt::format("{}cancelled before page {}", OCR, m + 1)))
            return std::unexpected(std::string(INDEXING_CANCELLED));
        // Called once for each entry of all_pages, as the loop runs exactly `total` times.
        auto text = page_text(pipeline.next(), runtime);
        if (!text)
            return std::unexpected(std::move(text.error()));
        text_bytes += cleaned_bytes(*text);
        // Testing the running sum stops an oversized document early, before the remaining results
        // are taken. A sum equal to the limit still passes.
        if (text_bytes > MAX_INDEXED_TEXT_BYTES)
            return std::unexpected(pdf_text_too_large());
        pages.push_back(std::move(*text));
        progress(OCR_PROGRESS, m + 1, total);
        // Recognising a page can take long, so a cancellation that arrived meanwhile is noticed
        // here, before the next page is asked for.
        if (cancelled(path, fmt::format("{}cancelled after page {}", OCR, m + 1)))
            return std::unexpected(std::string(INDEXING_CANCELLED));
    }
    // For a document with no pages this is the only cancellation check, since the loop body never
    // runs.
    if (cancelled(path, fmt::format("{}cancelled before cleanup", OCR)))
        return std::unexpected(std::string(INDEXING_CANCELLED));

    std::string answer = clean_document(pages);
    // When every page came out blank, the answer holds nothing but form feeds. That is returned as
    // an empty string and not as an error, so callers must handle empty text as a successful
    // outcome.
    if (unicode::trim_white_space(answer).empty()) {
        diag_line(fmt::format("{}post-cleanup text empty across {} page(s) — routing as no_text", OCR, total));
        return std::string();
    }
    diag_line(fmt::format("{}done — {} page(s) → {} chars total", OCR, total, answer.size()));
    return answer;
}

} // namespace tolvane::ingest
