/*
 * Checks the cleaning of extracted page text and the search for lines that repeat across pages.
 * The first test feeds a table of pages and lines to drop into normalize_extracted_text. The
 * second builds such a set of lines: collect_page_lines gives the candidates of one page, the test
 * adds them up over the pages, and repeated_line_set keeps those that reach the threshold.
 */
#include "ingest/text_cleanup.hpp"

#include <gtest/gtest.h>

namespace tolvane::ingest {
namespace {

struct CleanupCase {
    const char* name;
    std::string text;
    LineSet drop;
    std::string expected;
};

TEST(TextCleanup, NormalizeRebuildsPagesLineByLine)
{
    const std::string six_lines = "Title\nalpha\nbeta\ngamma\ndelta\n";
    const std::vector<CleanupCase> cases = {
        { "crlf and lone cr end lines", "one\r\ntwo\rthree", {}, "one\ntwo\nthree" },
        { "blank runs shrink to one line", "a\n\n\n\nb", {}, "a\n\nb" },
        { "a leading blank run gives one empty line", "\n \n\t\nword", {}, "\nword" },
        { "a trailing blank run ends in a line feed", "word\n\n  \n", {}, "word\n" },
        { "spaces, tabs and a form feed are blank", "a\n \t \n\f\nb", {}, "a\n\nb" },
        { "trailing blanks go, indentation stays", "   indented  \t\nnext ", {}, "   indented\nnext" },
        { "the last edge line that is a number goes", six_lines + "12", {}, "Title\nalpha\nbeta\ngamma\ndelta" },
        { "numbers stay on pages under five lines", "a\nb\nc\n12", {}, "a\nb\nc\n12" },
        { "digits split by blanks are a page number", "1 2 3\nA\nB\nC\nD", {}, "A\nB\nC\nD" },
        { "five digits, dashes, words and other digits stay", "12345\n-4-\nPage 4\nx\n\u0661\u0662", {},
            "12345\n-4-\nPage 4\nx\n\u0661\u0662" },
        { "a page number in the middle stays", "a\nb\n7\nc\nd\ne", {}, "a\nb\n7\nc\nd\ne" },
        { "a repeated long line goes, short lines do not reset it", "Repeating line\n\nx\nRepeating line\nabcd\nabcd",
            {}, "Repeating line\n\nx\nabcd\nabcd" },
        { "a dropped heading at the top goes", "Running head\nb\nc\nd\ne\nf\ng", { "Running head" },
            "b\nc\nd\ne\nf\ng" },
        { "a dropped heading third of seven stays", "a\nb\n  Running head \nd\ne\nf\ng", { "Running head" },
            "a\nb\n  Running head\nd\ne\nf\ng" },
        { "dropped lines still count as edge positions", "Running head\n1\nc\nd\ne\nf", { "Running head" },
            "c\nd\ne\nf" },
        { "empty text", "", {}, "" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(normalize_extracted_text(c.text, c.drop), c.expected) << c.name;
}

TEST(TextCleanup, RepeatedLinesCountOncePerPageAndNeedEightCharacters)
{
    const std::vector<std::string> pages = {
        "  Annual report 2024 \nShort 1\nTwice here\nTwice here\r\n",
        "Annual report 2024\nTwice here\nShort 1",
        "Annual report 2024\r\nShort 1\nseven77",
    };
    LineCounts counts;
    for (const auto& page : pages) {
        for (const auto& line : collect_page_lines(page))
            ++counts[line];
    }
    // Surrounding blanks and the carriage return are stripped before counting, so the three
    // spellings share one key.
    EXPECT_EQ(counts["Annual report 2024"], 3U);
    // The line stands twice on the first page and once on the second, which makes 2 and not 3.
    EXPECT_EQ(counts["Twice here"], 2U);
    // "Short 1" and "seven77" have seven characters, one too few to be collected.
    EXPECT_FALSE(counts.contains("Short 1"));
    EXPECT_FALSE(counts.contains("seven77"));
    EXPECT_EQ(repeated_line_set(counts, REPEATED_LINE_THRESHOLD), LineSet{ "Annual report 2024" });
}

} // namespace
} // namespace tolvane::ingest
