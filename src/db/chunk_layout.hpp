#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// Where each stored chunk lies in its document: its page range and the heading it starts with.
namespace tolvane::db {

// Distance between the starts of two consecutive chunks, in UTF-16 code units as the page cuts them.
inline constexpr std::int64_t CHUNK_STRIDE = 850;

struct PageRange {
    std::int64_t start = 1;
    std::int64_t end = 1;
};

// Pages are separated by form feeds; chunk k starts at unit k × 850 of `full_text` and covers its own
// length. Positions count UTF-16 code units, the page chunker's unit, so a character outside the
// Basic Multilingual Plane shifts nothing. The text is scanned once for all chunks.
std::vector<PageRange> chunk_page_ranges(std::string_view full_text, std::span<const std::string> chunks);

// The heading the chunk opens with: a "#" line without its leading hashes, or a first line of 4 to 79
// bytes that upper-casing leaves unchanged and that holds a letter. None otherwise.
std::optional<std::string> scan_heading_lines(std::string_view chunk);

} // namespace tolvane::db
