#pragma once

#include <cstdint>
#include <string>

namespace tolvane::ingest {

// The most text a document is indexed with. 16 MiB of text is some 20,000 chunks, each one embedding
// to compute, and three times the document whose selection is tuned to answer a question in a few
// tens of milliseconds; a question's excerpts take 12,000 characters of it. A larger text and its
// chunks, carried through the window's bridge, the page and the index, would stall the window for
// seconds and take gigabytes, for a document answers can barely use.
constexpr std::uint64_t MAX_INDEXED_TEXT_BYTES = 16u << 20;

// The refusal of a text file of `size` bytes, above the limit: its size in MiB rounded up to a tenth,
// so a file just over the limit never reads as the limit.
std::string text_file_too_large(std::uint64_t size);

// The refusal of a PDF whose text goes beyond the limit. Its text is counted while it is read and
// the reading stops there, so the text's full size is never known.
std::string pdf_text_too_large();

} // namespace tolvane::ingest
