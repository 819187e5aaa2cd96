/*
 * Turns stream bytes into lines and a line into a JSON value. The reader appends a piece, then
 * calls `next_line` until it gives nothing, before appending again.
 */
#include "core/stream_lines.hpp"

#include "core/unicode_text.hpp"

namespace tolvane {

std::optional<nlohmann::json> parse_json_line(std::string_view line_bytes)
{
    const std::string decoded = unicode::decode_utf8_lossy(line_bytes);
    const std::string_view trimmed = unicode::trim_white_space(decoded);
    if (trimmed.empty())
        return std::nullopt;
    // The final `false` turns parse exceptions off, so bad input comes back as a discarded value.
    nlohmann::json value = nlohmann::json::parse(trimmed.begin(), trimmed.end(), nullptr, false);
    if (value.is_discarded())
        return std::nullopt;
    return value;
}

void LineSplitter::append(std::string_view piece)
{
    // Drop the lines already handed out before growing, so the buffer holds one unfinished line at most.
    if (m_start > 0) {
        m_buffer.erase(0, m_start);
        // Both offsets shift with the erased bytes; `m_scanned` is never below `m_start`, so this
        // cannot wrap.
        m_scanned -= m_start;
        m_start = 0;
    }
    m_buffer.append(piece);
}

std::optional<std::string_view> LineSplitter::next_line()
{
    const std::size_t feed = m_buffer.find('\n', m_scanned);
    if (feed == std::string::npos) {
        // The next search starts at the bytes still to come.
        m_scanned = m_buffer.size();
        return std::nullopt;
    }
    const std::string_view line = std::string_view(m_buffer).substr(m_start, feed - m_start);
    m_start = feed + 1;
    m_scanned = m_start;
    return line;
}

} // namespace tolvane
