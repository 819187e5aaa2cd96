#include "retrieval/cosine.hpp"

#include <algorithm>
#include <array>
#include <cmath>

namespace tolvane::retrieval {
namespace {

// Chunks scored side by side: each keeps its own sums, so the work of several chunks overlaps while
// every single sum is still taken in index order.
constexpr std::size_t LANES = 8;

float squares_in_order(std::span<const float> values)
{
    float sum = 0.0f;
    for (const float v : values)
        sum += v * v;
    return sum;
}

float cosine_from_sums(float dot, float chunk_squares, float query_squares)
{
    if (query_squares == 0.0f || chunk_squares == 0.0f)
        return 0.0f;
    const float cosine = std::clamp(dot / (std::sqrt(query_squares) * std::sqrt(chunk_squares)), -1.0f, 1.0f);
    // A NaN compares false here and so scores 0.
    return cosine > 0.0f ? cosine : 0.0f;
}

bool scorable(const QueryVector& query, std::span<const float> chunk)
{
    return !query.values().empty() && query.values().size() == chunk.size();
}

// Up to LANES chunks of the query's length at once.
void score_lanes(const QueryVector& query, std::span<const std::span<const float>> chunks,
    std::span<const std::size_t> lanes, std::span<float> scores)
{
    const std::span<const float> q = query.values();
    std::array<const float*, LANES> values{};
    for (std::size_t lane = 0; lane < LANES; ++lane)
        values[lane] = chunks[lanes[std::min(lane, lanes.size() - 1)]].data();
    std::array<float, LANES> dot{};
    std::array<float, LANES> squares{};
    for (std::size_t i = 0; i < q.size(); ++i) {
        const float qi = q[i];
        for (std::size_t lane = 0; lane < LANES; ++lane) {
            const float c = values[lane][i];
            dot[lane] += qi * c;
            squares[lane] += c * c;
        }
    }
    for (std::size_t lane = 0; lane < lanes.size(); ++lane)
        scores[lanes[lane]] = cosine_from_sums(dot[lane], squares[lane], query.sum_of_squares());
}

} // namespace

QueryVector::QueryVector(std::vector<float> values)
    : m_values(std::move(values))
    , m_sum_of_squares(squares_in_order(m_values))
{
}

float semantic_score(const QueryVector& query, std::span<const float> chunk)
{
    if (!scorable(query, chunk))
        return 0.0f;
    const std::span<const float> q = query.values();
    float dot = 0.0f;
    float chunk_squares = 0.0f;
    for (std::size_t i = 0; i < q.size(); ++i) {
        dot += q[i] * chunk[i];
        chunk_squares += chunk[i] * chunk[i];
    }
    return cosine_from_sums(dot, chunk_squares, query.sum_of_squares());
}

void semantic_scores(const QueryVector& query, std::span<const std::span<const float>> chunks, std::span<float> scores)
{
    std::array<std::size_t, LANES> lanes{};
    std::size_t filled = 0;
    for (std::size_t index = 0; index < chunks.size(); ++index) {
        scores[index] = 0.0f;
        if (!scorable(query, chunks[index]))
            continue;
        lanes[filled++] = index;
        if (filled == LANES) {
            score_lanes(query, chunks, lanes, scores);
            filled = 0;
        }
    }
    if (filled > 0)
        score_lanes(query, chunks, std::span(lanes).first(filled), scores);
}

} // namespace tolvane::retrieval
