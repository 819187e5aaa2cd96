/*
 * Cleans page text by cutting it into lines, deciding line by line what to keep, and joining the
 * kept lines again. `normalize_extracted_text` does this for one page, while `collect_page_lines`
 * and `repeated_line_set` supply what is needed to build its `drop` set from several pages. Lines
 * are handled as views into the text they were cut from, so that text must outlive them. White
 * space is judged by decoded code point, not by byte.
 */
#include "ingest/text_cleanup.hpp"

#include "core/unicode_text.hpp"

#include <optional>
#include <vector>

namespace tolvane::ingest {
namespace {

constexpr std::size_t EDGE_RULE_MIN_LINES = 5;
constexpr std::size_t PAGE_NUMBER_MAX_DIGITS = 4;
constexpr std::size_t REPEAT_MIN_CHARS = 5;
constexpr std::size_t REPEATED_LINE_MIN_CHARS = 8;

// Splits at "\n"; a final "\n" does not start a further, empty line.
std::vector<std::string_view> split_lines(std::string_view text)
{
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        // Without a further "\n", `find` gives `npos`, which is cut to the text's size; the last
        // line then ends there and the loop stops.
        const std::size_t end = std::min(text.find('\n', start), text.size());
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

std::string unify_line_endings(std::string_view text)
{
    std::string unified;
    unified.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\r') {
            unified.push_back(text[i]);
            continue;
        }
        unified.push_back('\n');
        // Skips the "\n" of a "\r\n" pair, which would otherwise become two line ends and show up
        // as an extra blank line.
        if (i + 1 < text.size() && text[i + 1] == '\n')
            ++i;
    }
    return unified;
}

bool is_blank(std::string_view line)
{
    return unicode::trim_white_space(line).empty();
}

// One to four ASCII digits once every White_Space character is removed.
bool is_page_number(std::string_view line)
{
    // Spaced digits count together, so "1 2" passes as a number of two digits, while "- 12 -"
    // fails at its first dash.
    std::size_t digits = 0;
    std::size_t pos = 0;
    while (pos < line.size()) {
        const char32_t c = unicode::next_code_point(line, pos);
        if (unicode::is_white_space(c))
            continue;
        if (c < U'0' || c > U'9')
            return false;
        ++digits;
    }
    return digits >= 1 && digits <= PAGE_NUMBER_MAX_DIGITS;
}

} // namespace

std::string_view trim_end_white_space(std::string_view text)
{
    // Scans forward because characters may take several bytes; `end` stays just behind the last
    // one that is not white space, or at 0 for a blank text.
    std::size_t end = 0;
    std::size_t pos = 0;
    while (pos < text.size()) {
        const char32_t c = unicode::next_code_point(text, pos);
        if (!unicode::is_white_space(c))
            end = pos;
    }
    return text.substr(0, end);
}

std::size_t non_white_space_count(std::string_view text)
{
    std::size_t count = 0;
    std::size_t pos = 0;
    while (pos < text.size()) {
        if (!unicode::is_white_space(unicode::next_code_point(text, pos)))
            ++count;
    }
    return count;
}

std::string normalize_extracted_text(std::string_view text, const LineSet& drop)
{
    const std::string unified = unify_line_endings(text);
    const std::vector<std::string_view> lines = split_lines(unified);
    // The number of non-blank lines must be known before the second pass, which needs it to tell
    // the last two lines.
    std::size_t non_blank = 0;
    for (std::string_view line : lines)
        non_blank += is_blank(line) ? 0 : 1;

    std::vector<std::string_view> kept;
    std::size_t position = 0;
    bool in_blank_run = false;
    std::optional<std::string_view> remembered;
    for (std::string_view raw : lines) {
        const std::string_view line = trim_end_white_space(raw);
        if (line.empty()) {
            if (!in_blank_run)
                kept.push_back(line);
            in_blank_run = true;
            continue;
        }
        in_blank_run = false;
        // Advances for dropped lines too, so removing a header does not move the line below it
        // into the edge.
        const std::size_t k = position++;
        // With five non-blank lines, positions 0, 1, 3 and 4 are edges and 2 is not. Shorter pages
        // have no edges, so a page holding just "42" keeps it.
        const bool edge = non_blank >= EDGE_RULE_MIN_LINES && (k < 2 || k + 2 >= non_blank);
        if (edge && !drop.empty() && drop.contains(unicode::trim_white_space(line)))
            continue;
        if (edge && is_page_number(line))
            continue;
        // Blank and shorter lines leave `remembered` alone, so a long line is also dropped when
        // only such lines part it from its first copy. Short lines such as "yes" may repeat
        // freely.
        if (non_white_space_count(line) >= REPEAT_MIN_CHARS) {
            if (remembered == line)
                continue;
            remembered = line;
        }
        kept.push_back(line);
    }

    std::string result;
    result.reserve(unified.size());
    for (std::size_t i = 0; i < kept.size(); ++i) {
        if (i > 0)
            result.push_back('\n');
        result.append(kept[i]);
    }
    return result;
}

LineSet collect_page_lines(std::string_view page_text)
{
    // A set, so a line that stands twice on one page is reported once and a tally over pages
    // counts pages, not occurrences.
    LineSet lines;
    for (std::string_view line : split_lines(page_text)) {
        const std::string_view trimmed = unicode::trim_white_space(line);
        if (non_white_space_count(trimmed) >= REPEATED_LINE_MIN_CHARS)
            lines.emplace(trimmed);
    }
    return lines;
}

LineSet repeated_line_set(const LineCounts& counts, std::size_t threshold)
{
    LineSet repeated;
    for (const auto& [line, count] : counts) {
        if (count >= threshold)
            repeated.insert(line);
    }
    return repeated;
}

} // namespace tolvane::ingest
