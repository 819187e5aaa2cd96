#pragma once

#include <array>
#include <bitset>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The lexical half of chunk ranking: how often a question's significant words occur in a chunk, with
// a bonus for words in its section title. Pure functions, callable from any thread.
namespace tolvane::retrieval {

// Words too common to say anything about a chunk; the page keeps the same list.
inline constexpr std::array<std::string_view, 55> STOP_WORDS = {
    "the",
    "and",
    "but",
    "for",
    "not",
    "nor",
    "yet",
    "from",
    "with",
    "into",
    "onto",
    "upon",
    "about",
    "are",
    "was",
    "were",
    "been",
    "being",
    "you",
    "your",
    "yours",
    "they",
    "them",
    "their",
    "this",
    "that",
    "these",
    "those",
    "what",
    "which",
    "who",
    "whom",
    "whose",
    "how",
    "why",
    "when",
    "where",
    "can",
    "will",
    "would",
    "could",
    "should",
    "does",
    "did",
    "has",
    "have",
    "had",
    "any",
    "all",
    "just",
    "only",
    "than",
    "then",
    "there",
    "here",
};

inline constexpr float TITLE_MATCH_WEIGHT = 3.0f;

// The words of an already lower-cased query, in order and with repeats: runs of alphabetic or numeric
// characters (any script; the underscore separates) longer than 2 UTF-8 bytes that are not stop words.
std::vector<std::string> split_query_terms(std::string_view lowered_query);

// A query split once, to score many chunks against it.
class LexicalQuery {
public:
    explicit LexicalQuery(std::string_view query);
    const std::vector<std::string>& terms() const { return m_terms; }
    // 1 per non-overlapping occurrence of each term in the lower-cased chunk, plus 3 per term that the
    // lower-cased title contains.
    float score(std::string_view chunk_text, const std::optional<std::string>& section_title) const;

private:
    static std::uint16_t prefix_at(const char* text);
    // The sum over the terms of their non-overlapping occurrences in the lowered text.
    float count_terms(std::string_view text) const;

    // The terms that begin with the same three bytes (every term has at least three).
    struct TermsWithKey {
        std::string_view key;
        std::vector<std::size_t> terms;
    };

    std::vector<std::string> m_terms;
    std::vector<TermsWithKey> m_keys;
    // The first two bytes of the terms and their first bytes, to skip most positions one at a time.
    std::bitset<65536> m_prefix_seen;
    std::bitset<256> m_first_seen;
};

float lexical_match_score(
    std::string_view query, std::string_view chunk_text, const std::optional<std::string>& section_title);

} // namespace tolvane::retrieval
