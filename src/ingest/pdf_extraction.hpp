#pragma once

#include "ingest/page_progress.hpp"

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace tolvane::ingest {

struct PdfTextResult {
    std::string text; // page texts joined with one form feed, or empty when only white space
    std::uint32_t page_count = 0;
};

// Reads the text of every page of the PDF at `path`; pages without usable text are recognised by OCR
// (up to `workers` engine runs at once) and replace the native text where OCR found some. Tests the
// cancel set of `path` before and after every page. A document whose joined text would go beyond
// MAX_INDEXED_TEXT_BYTES is refused with `pdf_text_too_large` as soon as it does. Blocks; runs on a
// blocking-pool thread.
std::expected<PdfTextResult, std::string> extract_pdf_text(
    const std::string& path, const ProgressSink& progress, unsigned workers);

// Whether a native page text needs OCR: no character besides white space, or at least a tenth of
// them U+FFFD.
bool needs_ocr(std::string_view page_text);

// The page texts without their own form feeds, joined with one form feed between neighbours; the empty
// text when the result is only white space.
std::string join_pages(const std::vector<std::string>& pages);

} // namespace tolvane::ingest
