/*
 * Turns a PDF into one text in two passes. The first reads the native text of each page;
 * `needs_ocr` then picks the pages whose text is missing or damaged, and only if there are such
 * pages does a second pass recognise them and patch the page list in place. Both passes keep a
 * running byte count that matches what `join_pages` will build, so the limit is tested before the
 * joined text exists. Cancellation and the size limit end the work with an error, while OCR
 * trouble costs at most the better text: the native text stays.
 */
#include "ingest/pdf_extraction.hpp"

#include "core/diagnostics.hpp"
#include "core/unicode_text.hpp"
#include "ingest/indexing_cancel_set.hpp"
#include "ingest/ocr_runtime.hpp"
#include "ingest/page_ocr.hpp"
#include "ingest/pdf_document.hpp"
#include "ingest/text_cleanup.hpp"
#include "ingest/text_limit.hpp"

#include <fmt/format.h>

#include <algorithm>

namespace tolvane::ingest {
namespace {

constexpr std::string_view PDF = "[Tolvane pdf] ";
constexpr std::string_view HYBRID = "[Tolvane pdf hybrid] ";
constexpr std::string_view IMAGE_PREFIX = "tolvane_hybrid_p";

// Writes `line` only when the path is in the cancel set, so callers can test before and after each
// page without filling the log.
bool cancelled(const std::string& path, std::string_view line)
{
    if (!is_indexing_cancelled(path))
        return false;
    diag_line(fmt::format("{} — path={}", line, path));
    return true;
}

// What a page's text adds to the joined text besides the form feed before it.
std::uint64_t joined_bytes(std::string_view page)
{
    // `join_pages` leaves out form feeds found inside a page, so they must not count here either:
    // "ab\fc" adds 3 bytes, not 4.
    return page.size() - static_cast<std::size_t>(std::count(page.begin(), page.end(), '\f'));
}

// Reads the pages in order. Their joined text is counted as it grows, so a document with more text
// than is ever indexed is refused at the page that goes beyond the limit, not read to its end.
std::expected<std::vector<std::string>, std::string> read_native_pages(
    const PdfDocument& document, const std::string& path, const ProgressSink& progress)
{
    const auto total = static_cast<std::uint32_t>(document.page_count());
    std::vector<std::string> pages;
    pages.reserve(total);
    std::uint64_t text_bytes = 0;
    for (std::uint32_t i = 0; i < total; ++i) {
        if (cancelled(path, fmt::format("{}cancelled before page {}", PDF, i + 1)))
            return std::unexpected(std::string(INDEXING_CANCELLED));
        auto text = document.page_text(static_cast<int>(i));
        if (!text)
            return std::unexpected(std::move(text.error()));
        // The extra byte is the separator that `join_pages` puts before every page but the first.
        // Pages of 10, 20 and 5 bytes count as 10, 31 and 37.
        text_bytes += joined_bytes(*text) + (i > 0 ? 1 : 0);
        if (text_bytes > MAX_INDEXED_TEXT_BYTES)
            return std::unexpected(pdf_text_too_large());
        pages.push_back(std::move(*text));
        progress(PDF_EXTRACT_PROGRESS, i + 1, total);
        if (cancelled(path, fmt::format("{}cancelled after page {}", PDF, i + 1)))
            return std::unexpected(std::string(INDEXING_CANCELLED));
    }
    return pages;
}

// The text of one recognised page that may replace its native text; none when OCR gave nothing.
std::optional<std::string> recognised_text(const PageRecognition& page)
{
    using Status = PageRecognition::Status;
    switch (page.status) {
    case Status::Text: {
        // The empty drop set means that no running headers are removed here; page numbers at the
        // edges, blank runs and repeated lines still are.
        std::string cleaned = normalize_extracted_text(page.text, {});
        // Recognised text that is blank after the clean-up must not replace a native text that may
        // still hold some readable characters.
        if (unicode::trim_white_space(cleaned).empty())
            return std::nullopt;
        return cleaned;
    }
    case Status::EngineFailed:
        diag_line(
            fmt::format("[Tolvane ocr] tesseract non-zero exit {}, stderr: {}", page.exit_code, page.standard_error));
        return std::nullopt;
    case Status::RenderFailed:
        diag_line(fmt::format(
            "{}OCR failed for page index {}: render_error: {} — keeping native text", HYBRID, page.page, page.error));
        return std::nullopt;
    case Status::EncodeFailed:
        diag_line(fmt::format("{}OCR failed for page index {}: img_encode_error: {} — keeping native text", HYBRID,
            page.page, page.error));
        return std::nullopt;
    case Status::WriteFailed:
        diag_line(fmt::format("{}OCR failed for page index {}: img_write_error: {} — keeping native text", HYBRID,
            page.page, page.error));
        return std::nullopt;
    case Status::SpawnFailed:
        diag_line(fmt::format("{}OCR failed for page index {}: tesseract_spawn_error:{} — keeping native text", HYBRID,
            page.page, page.error));
        return std::nullopt;
    // Writes nothing, because `patch_with_ocr` handles this status itself before it calls here.
    case Status::OpenFailed:
        break;
    }
    return std::nullopt;
}

// Replaces the chosen pages' native texts with their OCR text where it has any. Answers the empty
// text when the rendering document disagrees about the page count.
std::expected<PdfTextResult, std::string> patch_with_ocr(const std::string& path, std::vector<std::string> pages,
    const std::vector<int>& chosen, const ProgressSink& progress, unsigned workers)
{
    const auto page_count = static_cast<std::uint32_t>(pages.size());
    // Joined before any page is patched, so the early returns below can hand back the plain native
    // result when OCR cannot start.
    const PdfTextResult native{ join_pages(pages), page_count };
    auto runtime = resolve_ocr_runtime();
    if (!runtime) {
        diag_line(fmt::format("{}OCR runtime unavailable ({}) — returning native-only", HYBRID, runtime.error()));
        return native;
    }
    auto document = PdfDocument::from_file(path);
    if (!document) {
        diag_line(fmt::format("{}pdfium_load_failed: {} — returning native-only", HYBRID, document.error()));
        return native;
    }
    // The path is opened a second time here, so this document need not be the one the native texts
    // came from. The indexes in `chosen` are used for both, which makes sense only while the page
    // counts agree.
    if (const int rendered = document->page_count(); static_cast<std::uint32_t>(rendered) != page_count) {
        diag_line(fmt::format("{}page-count mismatch pdf_extract={} pdfium={} — falling back to full-doc OCR path",
            HYBRID, page_count, rendered));
        return PdfTextResult{ "", page_count };
    }
    const auto total = static_cast<std::uint32_t>(chosen.size());
    diag_line(fmt::format("{}native={} pages, selecting {} for OCR patching", HYBRID, page_count, total));

    // Starts with the separators: three pages have two. The subtraction cannot wrap, because this
    // function is called only with at least one chosen page, hence at least one page.
    std::uint64_t text_bytes = page_count - 1;
    for (const std::string& page : pages)
        text_bytes += joined_bytes(page);
    PageOcrPipeline pipeline(*document, *runtime, chosen, std::string(IMAGE_PREFIX), workers);
    std::uint32_t handled = 0;
    // Each result is matched to `k` by position alone, so the pipeline has to deliver pages in the
    // order of `chosen`, and `next` must be called exactly once per turn.
    for (const int k : chosen) {
        if (cancelled(path, fmt::format("{}cancelled before OCR page index {}", HYBRID, k)))
            return std::unexpected(std::string(INDEXING_CANCELLED));
        const PageRecognition page = pipeline.next();
        // Counted before the status is looked at, so a page that did not open is included in the
        // next progress figure even though it reports none itself.
        ++handled;
        if (page.status == PageRecognition::Status::OpenFailed) {
            diag_line(fmt::format("{}pdfium page_error index {}: {} — keeping native text", HYBRID, k, page.error));
            continue;
        }
        if (auto text = recognised_text(page)) {
            std::string& patched = pages[static_cast<std::size_t>(k)];
            // The old page is taken out before the new one is added, which keeps the unsigned
            // count from going below zero. With 1000 bytes in total, a native page of 40 replaced
            // by 300 recognised bytes gives 1260.
            text_bytes = text_bytes - joined_bytes(patched) + joined_bytes(*text);
            if (text_bytes > MAX_INDEXED_TEXT_BYTES)
                return std::unexpected(pdf_text_too_large());
            patched = std::move(*text);
        }
        progress(OCR_PROGRESS, handled, total);
        if (cancelled(path, fmt::format("{}cancelled after OCR page index {}", HYBRID, k)))
            return std::unexpected(std::string(INDEXING_CANCELLED));
    }

    PdfTextResult patched{ join_pages(pages), page_count };
    // The joined text is empty when neither pass found more than white space; no success line is
    // written then.
    if (!patched.text.empty()) {
        diag_line(fmt::format(
            "{}done — {} pages, OCR-patched {} — {} chars total", HYBRID, page_count, total, patched.text.size()));
    }
    return patched;
}

} // namespace

bool needs_ocr(std::string_view page_text)
{
    std::size_t characters = 0;
    std::size_t replacements = 0;
    std::size_t pos = 0;
    while (pos < page_text.size()) {
        const char32_t c = unicode::next_code_point(page_text, pos);
        if (unicode::is_white_space(c))
            continue;
        ++characters;
        replacements += c == 0xFFFD ? 1 : 0;
    }
    // Must come before the division: a blank page has no characters to divide by, and it is the
    // plainest case for OCR.
    if (characters == 0)
        return true;
    // One U+FFFD among 10 characters gives 0.1 and selects the page; one among 11 gives about 0.09
    // and does not.
    return static_cast<float>(replacements) / static_cast<float>(characters) >= 0.1f;
}

// Dropping the pages' own form feeds makes each one left in the result a page border: "a\fb" and
// "c" become "ab\fc", two pages, not three.
std::string join_pages(const std::vector<std::string>& pages)
{
    std::string joined;
    for (std::size_t i = 0; i < pages.size(); ++i) {
        if (i > 0)
            joined.push_back('\f');
        for (const char c : pages[i]) {
            if (c != '\f')
                joined.push_back(c);
        }
    }
    // Blank pages still leave their separators behind, and a form feed is itself white space, so a
    // document of empty pages ends up as the empty text.
    if (unicode::trim_white_space(joined).empty())
        return {};
    return joined;
}

std::expected<PdfTextResult, std::string> extract_pdf_text(
    const std::string& path, const ProgressSink& progress, unsigned workers)
{
    auto document = PdfDocument::from_file(path);
    if (!document)
        return std::unexpected(std::move(document.error()));
    auto pages = read_native_pages(*document, path, progress);
    if (!pages)
        return std::unexpected(std::move(pages.error()));

    // Indexes are collected in ascending order and are 0-based, as `PdfDocument` expects them.
    std::vector<int> chosen;
    for (std::size_t i = 0; i < pages->size(); ++i) {
        if (needs_ocr((*pages)[i]))
            chosen.push_back(static_cast<int>(i));
    }
    if (chosen.empty())
        return PdfTextResult{ join_pages(*pages), static_cast<std::uint32_t>(pages->size()) };
    return patch_with_ocr(path, std::move(*pages), chosen, progress, workers);
}

} // namespace tolvane::ingest
