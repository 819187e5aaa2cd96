#include "retrieval/lexical_score.hpp"

#include "core/unicode_text.hpp"

#include <string.h>

#include <algorithm>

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

// Counted in float, one addition per match, as the score is defined. memmem is several times faster
// than a first-character scan on text where the term's first letter is common.
float count_occurrences(std::string_view text, std::string_view term)
{
    float count = 0.0f;
    std::size_t pos = 0;
    while (pos < text.size()) {
        const void* hit = ::memmem(text.data() + pos, text.size() - pos, term.data(), term.size());
        if (hit == nullptr)
            break;
        count += 1.0f;
        pos = static_cast<std::size_t>(static_cast<const char*>(hit) - text.data()) + term.size();
    }
    return count;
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

LexicalQuery::LexicalQuery(std::string_view query)
    : m_terms(split_query_terms(unicode::to_lower(query)))
{
}

float LexicalQuery::score(std::string_view chunk_text, const std::optional<std::string>& section_title) const
{
    if (m_terms.empty())
        return 0.0f;
    const std::string text = unicode::to_lower(chunk_text);
    float score = 0.0f;
    for (const std::string& term : m_terms)
        score += count_occurrences(text, term);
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
