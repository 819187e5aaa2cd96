/*
 * Works out which pages each chunk of a text covers and whether a chunk opens with a heading.
 * Pages are separated by form feeds, whose positions are gathered once and then searched for both
 * ends of each chunk. Positions are UTF-16 units throughout, so chunk offsets and form feeds can
 * be compared.
 */
#include "db/chunk_layout.hpp"

#include "core/unicode_text.hpp"

#include <algorithm>

namespace tolvane::db {
namespace {

constexpr char FORM_FEED = '\f';

// UTF-16 positions of every form feed, ascending.
std::vector<std::int64_t> form_feed_positions(std::string_view text)
{
    std::vector<std::int64_t> positions;
    std::int64_t unit = 0;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if ((byte & 0xC0) == 0x80)
            continue;
        // Recorded before `unit` advances, so "a\fb" gives position 1.
        if (c == FORM_FEED)
            positions.push_back(unit);
        unit += byte >= 0xF0 ? 2 : 1;
    }
    return positions;
}

// 1 + the form feeds among the first `bound` units.
std::int64_t page_at(const std::vector<std::int64_t>& form_feeds, std::int64_t bound)
{
    // Form feeds at 10 and 20 put bound 10 on page 1 and bound 11 on page 2.
    return 1 + (std::lower_bound(form_feeds.begin(), form_feeds.end(), bound) - form_feeds.begin());
}

bool is_heading_line(std::string_view line)
{
    // Limits are in bytes, so accented letters count more than once.
    if (line.size() < 4 || line.size() > 79)
        return false;
    if (unicode::to_upper(line) != line)
        return false;
    // Digits and punctuation also survive upper-casing unchanged, so "1234" is turned down here
    // for want of a letter.
    for (std::size_t pos = 0; pos < line.size();) {
        if (unicode::is_alphabetic(unicode::next_code_point(line, pos)))
            return true;
    }
    return false;
}

std::string_view first_non_blank_line(std::string_view chunk)
{
    while (!chunk.empty()) {
        const std::size_t newline = chunk.find('\n');
        // Trimming also drops the carriage return of a CRLF line end.
        const std::string_view line = unicode::trim_white_space(chunk.substr(0, newline));
        if (!line.empty())
            return line;
        if (newline == std::string_view::npos)
            break;
        chunk.remove_prefix(newline + 1);
    }
    return {};
}

} // namespace

std::vector<PageRange> chunk_page_ranges(std::string_view full_text, std::span<const std::string> chunks)
{
    const std::vector<std::int64_t> form_feeds = form_feed_positions(full_text);
    std::vector<PageRange> ranges;
    ranges.reserve(chunks.size());
    for (std::size_t k = 0; k < chunks.size(); ++k) {
        // The start comes from the index alone, so chunks must be passed in order from the first,
        // without gaps.
        const std::int64_t start = static_cast<std::int64_t>(k) * CHUNK_STRIDE;
        const std::int64_t end = start + static_cast<std::int64_t>(unicode::utf16_length(chunks[k]));
        ranges.push_back({ page_at(form_feeds, start), page_at(form_feeds, end) });
    }
    return ranges;
}

std::optional<std::string> scan_heading_lines(std::string_view chunk)
{
    const std::string_view line = first_non_blank_line(chunk);
    if (line.empty())
        return std::nullopt;
    if (line.starts_with('#')) {
        // A line of only '#' finds nothing; the clamp to its size keeps `substr` from throwing and
        // leaves the title empty.
        const std::size_t after_hashes = std::min(line.find_first_not_of('#'), line.size());
        const std::string_view title = unicode::trim_white_space(line.substr(after_hashes));
        if (!title.empty())
            return std::string(title);
    }
    if (is_heading_line(line))
        return std::string(line);
    return std::nullopt;
}

} // namespace tolvane::db
