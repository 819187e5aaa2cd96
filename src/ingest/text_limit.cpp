/*
 * Words the two refusals for texts above the indexing limit, with sizes in MiB.
 */
#include "ingest/text_limit.hpp"

#include <fmt/format.h>

namespace tolvane::ingest {

std::string text_file_too_large(std::uint64_t size)
{
    // Adding one less than a MiB before the shift rounds up: 16 MiB plus one byte gives 161
    // tenths, shown as 16.1.
    const std::uint64_t tenths = (size * 10 + (1u << 20) - 1) >> 20;
    return fmt::format("Too large to index: {}.{} MiB, text files are indexed up to {} MiB", tenths / 10, tenths % 10,
        MAX_INDEXED_TEXT_BYTES >> 20);
}

std::string pdf_text_too_large()
{
    return fmt::format("Too large to index: more than {0} MiB of text, PDF text is indexed up to {0} MiB",
        MAX_INDEXED_TEXT_BYTES >> 20);
}

} // namespace tolvane::ingest
