/*
 * Tests the steps that turn the bytes of a streamed answer into JSON values, and the helpers that
 * describe HTTP status codes. LineSplitter joins pieces and cuts them at line feeds,
 * decode_utf8_lossy replaces broken bytes, and parse_json_line turns one line into a value or
 * none. A reader appends a piece and then calls next_line until it gives nothing, because one
 * piece may finish several lines or none.
 */
#include "core/http_status.hpp"
#include "core/stream_lines.hpp"
#include "core/unicode_text.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace tolvane {
namespace {

std::vector<std::string> split(const std::vector<std::string>& pieces)
{
    LineSplitter splitter;
    std::vector<std::string> lines;
    for (const auto& piece : pieces) {
        splitter.append(piece);
        // What follows the last line feed stays in the splitter for the next piece. After the
        // final piece such a rest is dropped, so "a\nb" gives only "a".
        while (auto line = splitter.next_line())
            lines.emplace_back(*line);
    }
    return lines;
}

TEST(LineSplitter, CutsOnlyAtLineFeedsAcrossPieceBoundaries)
{
    struct Case {
        const char* name;
        std::vector<std::string> pieces;
        std::vector<std::string> lines;
    };
    // The splitter works on bytes, so a character cut between two pieces, like C3 and A9, is whole
    // again once its line is joined.
    const std::vector<Case> cases = {
        { "two lines in one piece", { "{\"a\":1}\n{\"b\":2}\n" }, { "{\"a\":1}", "{\"b\":2}" } },
        { "line split over pieces", { "{\"sta", "tus\":1}", "\n" }, { "{\"status\":1}" } },
        { "character split over pieces", { "\"\xC3", "\xA9\"\n" }, { "\"\xC3\xA9\"" } },
        { "carriage return stays for the trim", { "x\r\ny\r\n" }, { "x\r", "y\r" } },
        { "blank lines are lines", { "\n\n" }, { "", "" } },
        { "tail without line feed is held back", { "a\nb" }, { "a" } },
        { "line feed alone in a piece", { "abc", "\n", "def\n" }, { "abc", "def" } },
    };
    for (const auto& c : cases)
        EXPECT_EQ(split(c.pieces), c.lines) << c.name;
}

TEST(LineSplitter, ManyLinesOneByteAtATimeComeOutWhole)
{
    std::string body;
    for (int i = 0; i < 200; ++i)
        body += "{\"i\":" + std::to_string(i) + ",\"t\":\"\xE2\x82\xAC\"}\n";
    std::vector<std::string> pieces;
    // One byte per piece splits each three-byte euro sign and puts every line feed in a piece of
    // its own.
    for (const char c : body)
        pieces.emplace_back(1, c);
    const auto lines = split(pieces);
    ASSERT_EQ(lines.size(), 200U);
    EXPECT_EQ(lines[199], "{\"i\":199,\"t\":\"\xE2\x82\xAC\"}");
}

TEST(LineSplitter, AnUnfinishedLinePastTheLimitIsTooLongAndACompleteOneNever)
{
    LineSplitter splitter(8);
    // The buffer now holds 17 bytes with a limit of 8, yet the first line is handed out because it
    // is complete. The limit applies to the unfinished rest: eight bytes pass, and the ninth
    // appended below exceeds it.
    splitter.append("12345678\n12345678");
    EXPECT_EQ(splitter.next_line(), "12345678");
    EXPECT_EQ(splitter.next_line(), std::nullopt);
    EXPECT_FALSE(splitter.line_too_long()) << "eight bytes are within the limit";
    splitter.append("9");
    EXPECT_EQ(splitter.next_line(), std::nullopt);
    EXPECT_TRUE(splitter.line_too_long());
    EXPECT_FALSE(LineSplitter().line_too_long());
}

TEST(LineSplitter, ALongLineInManyPiecesThenMoreLinesComesOutWhole)
{
    // Pieces of one long line, checked after every piece as the readers do, then two short lines
    // whose line feeds arrive in one piece after a pause.
    LineSplitter splitter;
    const std::string long_line(100'000, 'x');
    for (std::size_t at = 0; at < long_line.size(); at += 1000) {
        splitter.append(std::string_view(long_line).substr(at, 1000));
        EXPECT_EQ(splitter.next_line(), std::nullopt);
    }
    // This one piece ends the long line, holds all of "ab" and starts "cd", so three calls are
    // needed before the splitter asks for more.
    splitter.append("\nab\ncd");
    EXPECT_EQ(splitter.next_line(), long_line);
    EXPECT_EQ(splitter.next_line(), "ab");
    EXPECT_EQ(splitter.next_line(), std::nullopt);
    splitter.append("\n");
    EXPECT_EQ(splitter.next_line(), "cd");
}

TEST(Utf8Decoding, ReplacesEachMaximalInvalidSequenceOnce)
{
    const std::string R = "\xEF\xBF\xBD";
    // A cut-off but valid start such as E2 82 counts as one error and gives one replacement. ED
    // may only be followed by 80 to 9F, so in ED A0 80 the ED fails alone and the other two bytes
    // are strays, three replacements in all. The literal after FF is split because a following "b"
    // would be read as another hex digit.
    const std::vector<std::pair<std::string, std::string>> cases = {
        { "plain", "plain" }, { "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80" },
        { "a\xFF"
          "b",
            "a" + R + "b" },
        { "\xC0\x80", R + R }, // overlong form
        { "\xE2\x82", R }, // truncated at the end
        { "\xE2\x82x", R + "x" }, // truncated before ASCII
        { "\xED\xA0\x80", R + R + R }, // encoded surrogate
        { "\xF4\x90\x80\x80", R + R + R + R }, // beyond U+10FFFF
        { "\xF0\x9F\x98", R }, // four-byte form cut short
        { "\x80\x80", R + R }, // stray continuation bytes
    };
    for (const auto& [bytes, expected] : cases)
        EXPECT_EQ(unicode::decode_utf8_lossy(bytes), expected) << bytes;
}

TEST(JsonLine, AcceptsExactlyOneValueAfterDecodingAndTrimming)
{
    struct Case {
        std::string line;
        std::optional<std::string> value; // the value written out again, or none
    };
    // Unicode white space (U+00A0, U+3000, U+2028, U+0085) is trimmed at both ends, but the
    // zero-width space U+200B is not white space and spoils the line. Keys come back sorted, 1.0
    // stays a float, and 18446744073709551615, the largest 64-bit unsigned value, keeps all its
    // digits. A lone surrogate escape is refused, while a proper pair becomes one four-byte
    // character.
    const std::vector<Case> cases = {
        { "{\"b\":1,\"a\":2}", "{\"a\":2,\"b\":1}" },
        { "  {\"a\":1}\r", "{\"a\":1}" },
        { "\xC2\xA0{\"a\":1}\xC2\xA0", "{\"a\":1}" },
        { "\xE3\x80\x80{\"a\":1}\xE2\x80\xA8\xC2\x85", "{\"a\":1}" },
        { "\xE2\x80\x8B{\"a\":1}", std::nullopt },
        { "{\"n\":1.0,\"i\":7,\"u\":18446744073709551615,\"neg\":-3}",
            "{\"i\":7,\"n\":1.0,\"neg\":-3,\"u\":18446744073709551615}" },
        { "{\"s\":\"a\xFF"
          "b\"}",
            "{\"s\":\"a\xEF\xBF\xBD"
            "b\"}" },
        { "[1,2]", "[1,2]" },
        { "\"just text\"", "\"just text\"" },
        { "", std::nullopt },
        { " \r", std::nullopt },
        { "garbage", std::nullopt },
        { "{\"a\":1} trailing", std::nullopt },
        { "{} {}", std::nullopt },
        { "{\"a\":", std::nullopt },
        { "\"\\ud800\"", std::nullopt },
        { "\"\\udc00\"", std::nullopt },
        { "\"\\ud83d\\ude00\"", "\"\xF0\x9F\x98\x80\"" },
    };
    for (const auto& c : cases) {
        const auto value = parse_json_line(c.line);
        ASSERT_EQ(value.has_value(), c.value.has_value()) << c.line;
        if (value) {
            EXPECT_EQ(value->dump(), *c.value) << c.line;
        }
    }
}

TEST(StatusText, PrintsCodeAndStandardReasonPhrase)
{
    EXPECT_EQ(http::status_text(404), "404 Not Found");
    EXPECT_EQ(http::status_text(500), "500 Internal Server Error");
    EXPECT_EQ(http::status_text(503), "503 Service Unavailable");
    EXPECT_EQ(http::status_text(418), "418 I'm a teapot");
    // Codes without a standard phrase get a placeholder, so the text is never just a number.
    EXPECT_EQ(http::status_text(499), "499 <unknown status code>");
    EXPECT_EQ(http::status_text(299), "299 <unknown status code>");
    EXPECT_TRUE(http::is_success_status(200));
    // Success goes by the range 200 to 299, so a code with no known phrase still counts.
    EXPECT_TRUE(http::is_success_status(299));
    EXPECT_FALSE(http::is_success_status(199));
    EXPECT_FALSE(http::is_success_status(300));
}

} // namespace
} // namespace tolvane
