#include "core/stream_lines.hpp"

#include "core/unicode_text.hpp"

#include <array>
#include <cstdint>

namespace tolvane {
namespace {

constexpr std::string_view REPLACEMENT = "\xEF\xBF\xBD";

// Length of the well-formed UTF-8 sequence at the front of `bytes`, or 0 together with the length of
// the maximal invalid subpart to replace.
struct SequenceCheck {
    std::size_t valid = 0;
    std::size_t invalid = 0;
};

SequenceCheck check_sequence(std::string_view bytes)
{
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
    const unsigned char lead = byte(0);
    if (lead < 0x80)
        return { 1, 0 };
    std::size_t length = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0)
            low = 0xA0;
        else if (lead == 0xED)
            high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0)
            low = 0x90;
        else if (lead == 0xF4)
            high = 0x8F;
    } else {
        return { 0, 1 };
    }
    // The second byte has a narrowed range for some leads; the rest are plain continuation bytes.
    for (std::size_t i = 1; i < length; ++i) {
        if (i >= bytes.size())
            return { 0, i };
        const unsigned char b = byte(i);
        const bool in_range = i == 1 ? (b >= low && b <= high) : (b >= 0x80 && b <= 0xBF);
        if (!in_range)
            return { 0, i };
    }
    return { length, 0 };
}

} // namespace

std::string decode_utf8_lossy(std::string_view bytes)
{
    std::string text;
    text.reserve(bytes.size());
    std::size_t at = 0;
    while (at < bytes.size()) {
        // Copy ASCII runs in one go: they dominate model-server lines.
        std::size_t run = at;
        while (run < bytes.size() && static_cast<unsigned char>(bytes[run]) < 0x80)
            ++run;
        text.append(bytes.substr(at, run - at));
        at = run;
        if (at == bytes.size())
            break;
        const SequenceCheck check = check_sequence(bytes.substr(at));
        if (check.valid > 0) {
            text.append(bytes.substr(at, check.valid));
            at += check.valid;
        } else {
            text.append(REPLACEMENT);
            at += check.invalid;
        }
    }
    return text;
}

std::optional<nlohmann::json> parse_json_line(std::string_view line_bytes)
{
    const std::string decoded = decode_utf8_lossy(line_bytes);
    const std::string_view trimmed = unicode::trim_white_space(decoded);
    if (trimmed.empty())
        return std::nullopt;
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
        m_start = 0;
    }
    m_buffer.append(piece);
}

std::optional<std::string_view> LineSplitter::next_line()
{
    const std::size_t feed = m_buffer.find('\n', m_start);
    if (feed == std::string::npos)
        return std::nullopt;
    const std::string_view line = std::string_view(m_buffer).substr(m_start, feed - m_start);
    m_start = feed + 1;
    return line;
}

} // namespace tolvane
