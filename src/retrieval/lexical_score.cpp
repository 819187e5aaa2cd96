#include "retrieval/lexical_score.hpp"

#include "core/unicode_text.hpp"

#include <algorithm>
#include <cstring>

namespace tolvane::retrieval {
namespace {

constexpr std::size_t MIN_TERM_BYTES = 3;

bool is_stop_word(std::string_view word)
{
    return std::find(STOP_WORDS.begin(), STOP_WORDS.end(), word) != STOP_WORDS.end();
}

bool is_word_character(char32_t c)
{
    return unicode::is_alphabetic(c) || unicode::is_numeric(c);
}

// The lowered text of one chunk, kept in a buffer that the thread reuses for its next chunk so that
// scoring thousands of them allocates nothing. ASCII text is lowered here byte by byte, as the full
// case mapping would lower it; any other text goes through that mapping.
std::string_view lowered_chunk(std::string_view text)
{
    thread_local std::string buffer;
    buffer.resize(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (static_cast<unsigned char>(c) >= 0x80) {
            buffer = unicode::to_lower(text);
            return buffer;
        }
        buffer[i] = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    }
    return buffer;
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
    for (const std::string& term : m_terms) {
        m_prefixes.push_back(prefix_at(term.data()));
        m_prefix_seen.set(m_prefixes.back());
    }
}

// All terms are counted in one pass over the text: a position is looked at closely only when its
// first two bytes start some term. Accepting an occurrence only at or after the end of that term's
// previous one gives exactly the counts of searching each term from the start and again from the
// end of every match.
std::vector<float> LexicalQuery::count_terms(std::string_view text) const
{
    std::vector<float> counts(m_terms.size(), 0.0f);
    std::vector<std::size_t> next_allowed(m_terms.size(), 0);
    for (std::size_t pos = 0; pos + 1 < text.size(); ++pos) {
        const std::uint16_t prefix = prefix_at(text.data() + pos);
        if (!m_prefix_seen.test(prefix))
            continue;
        for (std::size_t t = 0; t < m_terms.size(); ++t) {
            const std::string& term = m_terms[t];
            if (m_prefixes[t] != prefix || pos < next_allowed[t] || term.size() > text.size() - pos
                || std::memcmp(text.data() + pos, term.data(), term.size()) != 0)
                continue;
            counts[t] += 1.0f;
            next_allowed[t] = pos + term.size();
        }
    }
    return counts;
}

float LexicalQuery::score(std::string_view chunk_text, const std::optional<std::string>& section_title) const
{
    if (m_terms.empty())
        return 0.0f;
    float score = 0.0f;
    for (const float count : count_terms(lowered_chunk(chunk_text)))
        score += count;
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
