#include "retrieval/cosine.hpp"

#include <algorithm>
#include <cmath>

namespace tolvane::retrieval {
namespace {

float squares_in_order(std::span<const float> values)
{
    float sum = 0.0f;
    for (const float v : values)
        sum += v * v;
    return sum;
}

} // namespace

QueryVector::QueryVector(std::vector<float> values)
    : m_values(std::move(values))
    , m_sum_of_squares(squares_in_order(m_values))
{
}

float semantic_score(const QueryVector& query, std::span<const float> chunk)
{
    const std::span<const float> q = query.values();
    if (q.size() != chunk.size() || q.empty())
        return 0.0f;
    float dot = 0.0f;
    float chunk_squares = 0.0f;
    for (std::size_t i = 0; i < q.size(); ++i) {
        dot += q[i] * chunk[i];
        chunk_squares += chunk[i] * chunk[i];
    }
    const float query_squares = query.sum_of_squares();
    if (query_squares == 0.0f || chunk_squares == 0.0f)
        return 0.0f;
    const float cosine = std::clamp(dot / (std::sqrt(query_squares) * std::sqrt(chunk_squares)), -1.0f, 1.0f);
    // A NaN compares false here and so scores 0.
    return cosine > 0.0f ? cosine : 0.0f;
}

} // namespace tolvane::retrieval
