/*
 * Scores each chunk of a document against a query in the plainest way, giving values that another
 * implementation can be compared with. The query is lowered and split into terms once; each row
 * then gets a lexical score from its text and title and, where both vectors exist, a cosine. The
 * two are combined into the hybrid score, and the results come back unsorted in row order.
 */
#include "reference_scoring.hpp"

#include "core/unicode_text.hpp"
#include "retrieval/lexical_score.hpp"

#include <algorithm>
#include <cmath>

namespace tolvane::retrieval::reference {
namespace {

// Expects text that is already lowered, as the stop words are compared byte for byte. Repeated
// words are kept, so a word asked twice counts twice.
std::vector<std::string> split_terms(std::string_view lowered_query)
{
    std::vector<std::string> terms;
    auto keep = [&](std::string_view word) {
        // The length is in bytes, not letters: "ab" is dropped, while two Cyrillic letters take
        // four bytes and stay. The check also drops the empty words between adjacent separators.
        if (word.size() >= 3 && std::find(STOP_WORDS.begin(), STOP_WORDS.end(), word) == STOP_WORDS.end())
            terms.emplace_back(word);
    };
    std::size_t word_start = 0;
    std::size_t pos = 0;
    while (pos < lowered_query.size()) {
        // Reading a code point moves `pos` past it, so the start is saved first: the word ends
        // before the separator, and the next one begins after it even when the separator is
        // several bytes long.
        const std::size_t at = pos;
        const char32_t c = unicode::next_code_point(lowered_query, pos);
        if (!unicode::is_alphabetic(c) && !unicode::is_numeric(c)) {
            keep(lowered_query.substr(word_start, at - word_start));
            word_start = pos;
        }
    }
    // The last word has no separator after it to trigger the call in the loop.
    keep(lowered_query.substr(word_start));
    return terms;
}

float occurrences(const std::string& text, const std::string& term)
{
    float count = 0.0f;
    // Continuing after the whole match keeps occurrences from overlapping: "aaa" in "aaaa" counts
    // once. An empty term would never move forward; `split_terms` cannot produce one.
    for (std::size_t at = text.find(term); at != std::string::npos; at = text.find(term, at + term.size()))
        count += 1.0f;
    return count;
}

float lexical_score(
    const std::vector<std::string>& terms, std::string_view chunk_text, const std::optional<std::string>& section_title)
{
    if (terms.empty())
        return 0.0f;
    const std::string text = unicode::to_lower(chunk_text);
    float score = 0.0f;
    for (const std::string& term : terms)
        score += occurrences(text, term);
    // A title adds the weight once per term, however often the term occurs in it.
    if (section_title) {
        const std::string title = unicode::to_lower(*section_title);
        for (const std::string& term : terms) {
            if (title.find(term) != std::string::npos)
                score += TITLE_MATCH_WEIGHT;
        }
    }
    return score;
}

float cosine(const QueryVector& query, std::span<const float> chunk)
{
    const std::span<const float> q = query.values();
    // Vectors of different lengths cannot be compared and count as no similarity.
    if (q.size() != chunk.size() || q.empty())
        return 0.0f;
    float dot = 0.0f;
    float chunk_squares = 0.0f;
    // Float addition rounds at each step, so the index order and the single precision are part of
    // the result.
    for (std::size_t i = 0; i < q.size(); ++i) {
        dot += q[i] * chunk[i];
        chunk_squares += chunk[i] * chunk[i];
    }
    const float query_squares = query.sum_of_squares();
    if (query_squares == 0.0f || chunk_squares == 0.0f)
        return 0.0f;
    const float value = std::clamp(dot / (std::sqrt(query_squares) * std::sqrt(chunk_squares)), -1.0f, 1.0f);
    // Besides negative values, this turns NaN into 0, because any comparison with NaN is false.
    return value > 0.0f ? value : 0.0f;
}

} // namespace

std::vector<ScoredChunk> score_candidates(std::string_view query, std::span<const db::ChunkWithEmbedding> rows,
    const std::optional<QueryVector>& query_vector)
{
    const std::vector<std::string> terms = split_terms(unicode::to_lower(query));
    std::vector<ScoredChunk> scored;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const db::ChunkWithEmbedding& row = rows[i];
        ScoredChunk chunk{ i, lexical_score(terms, row.chunk_text, row.section_title), 0.0f, 0.0f };
        // Without either vector the cosine stays 0 and the hybrid score equals the lexical one.
        if (query_vector && row.embedding)
            chunk.sem = cosine(*query_vector, *row.embedding);
        const float semantic_part = SEMANTIC_WEIGHT * chunk.sem;
        chunk.hyb = semantic_part + chunk.lex;
        scored.push_back(chunk);
    }
    return scored;
}

} // namespace tolvane::retrieval::reference
