/*
 * Turns a list of strings into one compact JSON array inside a single growing buffer. The
 * constructor writes the opening bracket, each add appends a quoted string and finish appends the
 * closing bracket and moves the buffer out, so a writer takes its adds first and is finished once.
 * Escaping works in runs: wide tests skip plain bytes, and a run is copied in one piece when a
 * byte that needs an escape ends it.
 */
#include "db/chunk_list_json.hpp"

#include <bit>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tolvane::db {
namespace {

bool needs_escape(unsigned char c)
{
    return c < 0x20 || c == '"' || c == '\\';
}

// Whether any of eight bytes is a control character, a quote or a backslash (bit tricks on one word).
bool any_escape_in(std::uint64_t word)
{
    constexpr std::uint64_t ones = 0x0101010101010101ULL;
    constexpr std::uint64_t highs = 0x8080808080808080ULL;
    // The XOR below turns a byte equal to the sought character into zero. A borrow can wrongly
    // flag a byte only above one that truly matches, so the flags do not locate a match, but the
    // yes or no is exact.
    const auto has_zero = [](std::uint64_t v) { return (v - ones) & ~v & highs; };
    const std::uint64_t below_space = (word - ones * 0x20) & ~word & highs;
    return (below_space | has_zero(word ^ (ones * '"')) | has_zero(word ^ (ones * '\\'))) != 0;
}

// How many bytes from `from` on need no escape, counted 16 at a time; the rest is left to the caller.
std::size_t plain_bytes_from(std::string_view text, std::size_t from)
{
    std::size_t i = from;
#if defined(__SSE2__)
    const __m128i last_control = _mm_set1_epi8(0x1F);
    const __m128i quote = _mm_set1_epi8('"');
    const __m128i backslash = _mm_set1_epi8('\\');
    for (; i + 16 <= text.size(); i += 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + i));
        // A byte is at most 0x1F exactly when the unsigned maximum with 0x1F is 0x1F.
        const __m128i control = _mm_cmpeq_epi8(_mm_max_epu8(bytes, last_control), last_control);
        const __m128i special
            = _mm_or_si128(control, _mm_or_si128(_mm_cmpeq_epi8(bytes, quote), _mm_cmpeq_epi8(bytes, backslash)));
        // Bit k of the mask belongs to byte k, so the trailing zeros count the plain bytes before
        // the first special one: mask 0b1000 means three.
        if (const int mask = _mm_movemask_epi8(special); mask != 0)
            return i - from + static_cast<std::size_t>(std::countr_zero(static_cast<unsigned>(mask)));
    }
#endif
    return i - from;
}

void append_escaped(std::string& out, std::string_view text)
{
    static constexpr char HEX[] = "0123456789abcdef";
    std::size_t run_start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        i += plain_bytes_from(text, i);
        // Covers tails shorter than 16 bytes, and the whole text without SSE2. A word with a match
        // is left to the single-byte test, since the word test does not say where the match is.
        while (i + 8 <= text.size()) {
            std::uint64_t word = 0;
            std::memcpy(&word, text.data() + i, 8);
            if (any_escape_in(word))
                break;
            i += 8;
        }
        if (i >= text.size())
            break;
        const auto c = static_cast<unsigned char>(text[i]);
        if (!needs_escape(c))
            continue;
        out.append(text.data() + run_start, i - run_start);
        // The next run starts behind the escaped byte. For ab"c the run ab is copied, then the
        // escaped quote, and c follows after the loop.
        run_start = i + 1;
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\b':
            out += "\\b";
            break;
        case '\f':
            out += "\\f";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            out += "\\u00";
            out += HEX[c >> 4];
            out += HEX[c & 0xF];
        }
    }
    out.append(text.data() + run_start, text.size() - run_start);
}

} // namespace

void ChunkListJsonWriter::add(std::string_view chunk)
{
    m_text += m_first ? "\"" : ",\"";
    m_first = false;
    append_escaped(m_text, chunk);
    m_text += '"';
}

std::string ChunkListJsonWriter::finish() &&
{
    m_text += ']';
    return std::move(m_text);
}

std::string chunk_list_json(std::span<const std::string> chunks)
{
    ChunkListJsonWriter writer;
    for (const std::string& chunk : chunks)
        writer.add(chunk);
    return std::move(writer).finish();
}

} // namespace tolvane::db
