#pragma once

#include "ingest/ocr_runtime.hpp"
#include "ingest/page_progress.hpp"

#include <expected>
#include <string>

namespace tolvane::ingest {

// Recognises every page of the PDF at `path` with `runtime` (up to `workers` engine runs at once),
// drops running headers, footers and page numbers, and answers the cleaned pages each followed by a
// form feed, or the empty text when nothing readable was found. Sends "ocr-progress" after every page
// and tests the cancel set of `path` before and after every page. The cleaned text is counted as it
// is read, and refused with `pdf_text_too_large` at the page that takes it beyond
// MAX_INDEXED_TEXT_BYTES; a page is counted as a patched page is cleaned, before the running headers
// and footers go, so the answer is never longer than the count. Blocks; runs on a blocking-pool thread.
std::expected<std::string, std::string> ocr_document(
    const std::string& path, const OcrRuntime& runtime, const ProgressSink& progress, unsigned workers);

} // namespace tolvane::ingest
