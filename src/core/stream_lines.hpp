#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>

namespace tolvane {

// The value of one streamed line: decoded lossily, trimmed, then parsed strictly as exactly one JSON
// value (text after the value makes the line invalid; unpaired surrogate escapes are rejected).
// Empty lines and lines that do not parse give nothing.
std::optional<nlohmann::json> parse_json_line(std::string_view line_bytes);

// Cuts a streamed body into lines at line feeds (byte 0x0A) before any decoding, so a line or a UTF-8
// character split across pieces comes out whole once its line feed arrives. Holds at most one
// unfinished line plus the last piece; a tail without a line feed is never returned. Each byte is
// searched for a line feed once, however many pieces a long line arrives in. Owned by one reader;
// not thread-safe.
class LineSplitter {
public:
    // No model server sends a line anywhere near this long; a longer one ends the stream.
    static constexpr std::size_t DEFAULT_MAX_LINE_BYTES = std::size_t{ 64 } << 20;

    explicit LineSplitter(std::size_t max_line_bytes = DEFAULT_MAX_LINE_BYTES)
        : m_max_line_bytes(max_line_bytes)
    {
    }

    void append(std::string_view piece);

    // The bytes of the next complete line without its line feed, or nothing until one is complete.
    // The view stays valid until the next call of `append` or `next_line`.
    std::optional<std::string_view> next_line();

    // True when the unfinished line has grown past the limit; the reader then ends the stream as a
    // failed one.
    bool line_too_long() const { return m_buffer.size() - m_start > m_max_line_bytes; }

private:
    std::size_t m_max_line_bytes;
    std::string m_buffer;
    std::size_t m_start = 0;
    std::size_t m_scanned = 0; // bytes before this offset hold no line feed after m_start
};

} // namespace tolvane
