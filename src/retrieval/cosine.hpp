#pragma once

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

// semantic_score of every chunk into `scores` (as long as `chunks`), several chunks at a time.
void semantic_scores(const QueryVector& query, std::span<const std::span<const float>> chunks, std::span<float> scores);

} // namespace tolvane::retrieval
