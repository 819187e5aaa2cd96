#include "retrieval/lexical_score.hpp"

#include "core/unicode_text.hpp"

#include <algorithm>
#include <bit>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tolvane::retrieval {
namespace {

constexpr std::size_t MIN_TERM_BYTES = 3;
// Up to this many different term beginnings, the text is searched for them 16 positions at a time.
constexpr std::size_t MAX_BLOCK_KEYS = 8;

bool is_stop_word(std::string_view word)
{
    return std::find(STOP_WORDS.begin(), STOP_WORDS.end(), word) != STOP_WORDS.end();
}

bool is_word_character(char32_t c)
{
    // ASCII letters and digits are exactly the ASCII characters with either property.
    if (c < 0x80)
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    return unicode::is_alphabetic(c) || unicode::is_numeric(c);
}

// ASCII capitals lowered in eight bytes at once, all of which must be below 0x80: adding 0x3F sets a
// byte's top bit from 'A' up, adding 0x25 from past 'Z' (no sum carries into the next byte).
std::uint64_t lower_ascii_word(std::uint64_t word)
{
    constexpr std::uint64_t ONES = 0x0101010101010101ULL;
    const std::uint64_t capitals = (word + ONES * 0x3F) & ~(word + ONES * 0x25) & (ONES * 0x80);
    return word | (capitals >> 2);
}

// The lowered text of one chunk, kept in a buffer that the thread reuses for its next chunk so that
// scoring thousands of them allocates nothing. ASCII text is lowered here as the full case mapping
// would lower it; any other text goes through that mapping.
std::string_view lowered_chunk(std::string_view text)
{
    thread_local std::string buffer;
    buffer.resize(text.size());
    char* out = buffer.data();
    std::size_t pos = 0;
    for (; pos + 8 <= text.size(); pos += 8) {
        std::uint64_t word = 0;
        std::memcpy(&word, text.data() + pos, 8);
        if ((word & 0x8080808080808080ULL) != 0)
            break;
        word = lower_ascii_word(word);
        std::memcpy(out + pos, &word, 8);
    }
    for (; pos < text.size(); ++pos) {
        const auto c = static_cast<unsigned char>(text[pos]);
        if (c >= 0x80)
            break;
        out[pos] = static_cast<char>(c + (static_cast<unsigned char>(c - 'A') < 26 ? 'a' - 'A' : 0));
    }
    if (pos < text.size())
        buffer = unicode::to_lower(text);
    return buffer;
}

// Whether the `size` bytes at `a` and `b` are equal; short runs compare faster inline than by call.
bool same_bytes(const char* a, const char* b, std::size_t size)
{
    std::size_t pos = 0;
    for (; pos + 8 <= size; pos += 8) {
        std::uint64_t x = 0;
        std::uint64_t y = 0;
        std::memcpy(&x, a + pos, 8);
        std::memcpy(&y, b + pos, 8);
        if (x != y)
            return false;
    }
    for (; pos < size; ++pos) {
        if (a[pos] != b[pos])
            return false;
    }
    return true;
}

} // namespace

std::vector<std::string> split_query_terms(std::string_view lowered_query)
{
    std::vector<std::string> terms;
    auto keep = [&](std::string_view word) {
        if (word.size() >= MIN_TERM_BYTES && !is_stop_word(word))
            terms.emplace_back(word);
    };
    std::size_t word_start = 0;
    std::size_t pos = 0;
    while (pos < lowered_query.size()) {
        const std::size_t at = pos;
        if (!is_word_character(unicode::next_code_point(lowered_query, pos))) {
            keep(lowered_query.substr(word_start, at - word_start));
            word_start = pos;
        }
    }
    keep(lowered_query.substr(word_start));
    return terms;
}

std::uint16_t LexicalQuery::prefix_at(const char* text)
{
    return static_cast<std::uint16_t>(static_cast<unsigned char>(text[0]) << 8 | static_cast<unsigned char>(text[1]));
}

LexicalQuery::LexicalQuery(std::string_view query)
    : m_terms(split_query_terms(unicode::to_lower(query)))
{
    for (std::size_t t = 0; t < m_terms.size(); ++t) {
        const std::string_view key = std::string_view(m_terms[t]).substr(0, MIN_TERM_BYTES);
        auto same_key = std::find_if(m_keys.begin(), m_keys.end(), [&](const auto& keyed) { return keyed.key == key; });
        if (same_key == m_keys.end())
            same_key = m_keys.insert(m_keys.end(), { key, {} });
        same_key->terms.push_back(t);
        m_prefix_seen.set(prefix_at(m_terms[t].data()));
        m_first_seen.set(static_cast<unsigned char>(m_terms[t][0]));
    }
}

// All terms are counted in one pass over the text: a position is looked at closely only when its
// first three bytes start some term. Accepting an occurrence only at or after the end of that term's
// previous one gives exactly the counts of searching each term from the start and again from the
// end of every match; each term's occurrences are still met in text order.
float LexicalQuery::count_terms(std::string_view text) const
{
    thread_local std::vector<std::uint32_t> counts;
    thread_local std::vector<std::size_t> next_allowed;
    counts.assign(m_terms.size(), 0);
    next_allowed.assign(m_terms.size(), 0);
    const char* bytes = text.data();
    auto count_term_at = [&](std::size_t t, std::size_t pos) {
        const std::string& term = m_terms[t];
        if (pos < next_allowed[t] || term.size() > text.size() - pos
            || !same_bytes(bytes + pos, term.data(), term.size()))
            return;
        ++counts[t];
        next_allowed[t] = pos + term.size();
    };

    std::size_t pos = 0;
#if defined(__SSE2__)
    if (m_keys.size() <= MAX_BLOCK_KEYS) {
        __m128i keys[MAX_BLOCK_KEYS][MIN_TERM_BYTES];
        for (std::size_t k = 0; k < m_keys.size(); ++k) {
            for (std::size_t b = 0; b < MIN_TERM_BYTES; ++b)
                keys[k][b] = _mm_set1_epi8(m_keys[k].key[b]);
        }
        // Each block looks at the 16 positions from `pos`, whose keys reach two bytes further.
        for (; pos + 16 + MIN_TERM_BYTES - 1 <= text.size(); pos += 16) {
            __m128i shifted[MIN_TERM_BYTES];
            for (std::size_t b = 0; b < MIN_TERM_BYTES; ++b)
                shifted[b] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + pos + b));
            for (std::size_t k = 0; k < m_keys.size(); ++k) {
                const __m128i starts = _mm_and_si128(
                    _mm_and_si128(_mm_cmpeq_epi8(shifted[0], keys[k][0]), _mm_cmpeq_epi8(shifted[1], keys[k][1])),
                    _mm_cmpeq_epi8(shifted[2], keys[k][2]));
                for (auto mask = static_cast<unsigned>(_mm_movemask_epi8(starts)); mask != 0; mask &= mask - 1) {
                    for (const std::size_t t : m_keys[k].terms)
                        count_term_at(t, pos + static_cast<std::size_t>(std::countr_zero(mask)));
                }
            }
        }
    }
#endif
    for (; pos + MIN_TERM_BYTES <= text.size(); ++pos) {
        if (!m_first_seen[static_cast<unsigned char>(bytes[pos])] || !m_prefix_seen[prefix_at(bytes + pos)])
            continue;
        for (std::size_t t = 0; t < m_terms.size(); ++t)
            count_term_at(t, pos);
    }
    // Summed in term order, as each term's count would be added on its own.
    float sum = 0.0f;
    for (const std::uint32_t count : counts)
        sum += static_cast<float>(count);
    return sum;
}

float LexicalQuery::score(std::string_view chunk_text, const std::optional<std::string>& section_title) const
{
    if (m_terms.empty())
        return 0.0f;
    float score = count_terms(lowered_chunk(chunk_text));
    if (section_title) {
        const std::string title = unicode::to_lower(*section_title);
        for (const std::string& term : m_terms) {
            if (title.find(term) != std::string::npos)
                score += TITLE_MATCH_WEIGHT;
        }
    }
    return score;
}

float lexical_match_score(
    std::string_view query, std::string_view chunk_text, const std::optional<std::string>& section_title)
{
    return LexicalQuery(query).score(chunk_text, section_title);
}

} // namespace tolvane::retrieval
