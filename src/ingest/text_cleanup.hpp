#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

// Clean-up of recognised page text before it reaches the document index: line endings, trailing
// blanks, blank runs, running headers and footers, page numbers and lines the recognizer repeated.
// Pure functions, callable from any thread.
namespace tolvane::ingest {

struct TextHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
};
using LineSet = std::unordered_set<std::string, TextHash, std::equal_to<>>;
using LineCounts = std::unordered_map<std::string, std::size_t, TextHash, std::equal_to<>>;

// Lines that recur on this many pages of one document count as running headers or footers.
constexpr std::size_t REPEATED_LINE_THRESHOLD = 3;

// Rebuilds one page line by line. Lines of `drop` (compared trimmed) and page numbers are dropped
// where they stand among the first two or last two non-blank lines of a page with at least five.
std::string normalize_extracted_text(std::string_view text, const LineSet& drop);

// The distinct trimmed lines of a page that are long enough to count as running headers or footers.
LineSet collect_page_lines(std::string_view page_text);

// Every line counted on at least `threshold` pages.
LineSet repeated_line_set(const LineCounts& counts, std::size_t threshold);

// `text` without White_Space characters at its end.
std::string_view trim_end_white_space(std::string_view text);

// The number of characters of `text` that are not White_Space.
std::size_t non_white_space_count(std::string_view text);

} // namespace tolvane::ingest
