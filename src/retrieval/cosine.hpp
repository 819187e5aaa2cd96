#pragma once

#include <cstddef>
#include <span>
#include <vector>

// The semantic half of chunk ranking. Every sum is taken in 32-bit floats in index order, each product
// rounded before it is added (this file is compiled without floating-point contraction), so scores are
// the same on every machine and build.
namespace tolvane::retrieval {

// A question's embedding with its sum of squares, computed once for all chunks.
class QueryVector {
public:
    explicit QueryVector(std::vector<float> values);
    std::span<const float> values() const { return m_values; }
    float sum_of_squares() const { return m_sum_of_squares; }

private:
    std::vector<float> m_values;
    float m_sum_of_squares;
};

// The cosine of the two vectors clamped to [-1, 1] and floored at 0; 0 when the lengths differ, are
// 0, either vector is all zeros, or the cosine is not a number.
float semantic_score(const QueryVector& query, std::span<const float> chunk);

// semantic_score of chunks met one after another, taken several at a time: each vector of the query's
// length is copied into a small buffer that stays in the processor's cache, and scored as soon as
// enough of them wait. Refers to the query and the scores it is given, which must outlive it; one
// thread.
class SemanticScorer {
public:
    SemanticScorer(const QueryVector& query, std::vector<float>& scores);
    SemanticScorer(const SemanticScorer&) = delete;
    SemanticScorer& operator=(const SemanticScorer&) = delete;

    // Sets scores[index] (which must exist) to 0 when a vector of `size` values cannot be scored and
    // answers an empty span; otherwise the place to copy its values to, scored by a later call.
    std::span<float> place_for(std::size_t index, std::size_t size);
    // Scores the vectors still waiting.
    void finish();

private:
    const QueryVector& m_query;
    std::vector<float>& m_scores;
    std::vector<float> m_waiting;
    std::vector<std::size_t> m_indices;
};

} // namespace tolvane::retrieval
