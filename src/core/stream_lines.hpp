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
// unfinished line plus the last piece; a tail without a line feed is never returned. Owned by one
// reader; not thread-safe.
class LineSplitter {
public:
    void append(std::string_view piece);

    // The bytes of the next complete line without its line feed, or nothing until one is complete.
    // The view stays valid until the next call of `append` or `next_line`.
    std::optional<std::string_view> next_line();

private:
    std::string m_buffer;
    std::size_t m_start = 0;
};

} // namespace tolvane
