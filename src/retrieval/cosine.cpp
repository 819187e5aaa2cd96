#include "retrieval/cosine.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

namespace tolvane::retrieval {
namespace {

// Four floats, one per chunk of a group (GCC's portable vector type: SSE on x86-64, NEON on ARM).
using Lanes = float __attribute__((vector_size(16)));
using LaneMask = int __attribute__((vector_size(16)));

// Chunks are scored in groups of four, two groups at a time: each lane keeps one chunk's own sums, so
// the work of eight chunks overlaps while every single sum is still taken in index order.
constexpr std::size_t GROUP = 4;
constexpr std::size_t GROUPS = 2;
constexpr std::size_t LANES = GROUP * GROUPS;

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

Lanes load(const float* values)
{
    Lanes lanes;
    std::memcpy(&lanes, values, sizeof lanes);
    return lanes;
}

struct Sums {
    Lanes dot{};
    Lanes squares{};

    void add(float query_value, Lanes chunk_values)
    {
        dot += query_value * chunk_values;
        squares += chunk_values * chunk_values;
    }
};

// Four dimensions of four chunks: rows of the chunks' vectors become one column per dimension.
void add_block(Sums& sums, const float* query, const std::array<const float*, GROUP>& chunks, std::size_t at)
{
    const Lanes r0 = load(chunks[0] + at);
    const Lanes r1 = load(chunks[1] + at);
    const Lanes r2 = load(chunks[2] + at);
    const Lanes r3 = load(chunks[3] + at);
    const Lanes low01 = __builtin_shuffle(r0, r1, LaneMask{ 0, 4, 1, 5 });
    const Lanes low23 = __builtin_shuffle(r2, r3, LaneMask{ 0, 4, 1, 5 });
    const Lanes high01 = __builtin_shuffle(r0, r1, LaneMask{ 2, 6, 3, 7 });
    const Lanes high23 = __builtin_shuffle(r2, r3, LaneMask{ 2, 6, 3, 7 });
    sums.add(query[at], __builtin_shuffle(low01, low23, LaneMask{ 0, 1, 4, 5 }));
    sums.add(query[at + 1], __builtin_shuffle(low01, low23, LaneMask{ 2, 3, 6, 7 }));
    sums.add(query[at + 2], __builtin_shuffle(high01, high23, LaneMask{ 0, 1, 4, 5 }));
    sums.add(query[at + 3], __builtin_shuffle(high01, high23, LaneMask{ 2, 3, 6, 7 }));
}

// Up to LANES vectors of the query's length, back to back in `values`, at once; missing lanes repeat
// the last vector.
void score_lanes(
    const QueryVector& query, const float* values, std::span<const std::size_t> indices, std::span<float> scores)
{
    const std::span<const float> q = query.values();
    std::array<std::array<const float*, GROUP>, GROUPS> lanes{};
    for (std::size_t lane = 0; lane < LANES; ++lane)
        lanes[lane / GROUP][lane % GROUP] = values + std::min(lane, indices.size() - 1) * q.size();
    std::array<Sums, GROUPS> sums{};
    std::size_t i = 0;
    for (; i + GROUP <= q.size(); i += GROUP) {
        for (std::size_t group = 0; group < GROUPS; ++group)
            add_block(sums[group], q.data(), lanes[group], i);
    }
    for (; i < q.size(); ++i) {
        for (std::size_t group = 0; group < GROUPS; ++group) {
            const auto& v = lanes[group];
            sums[group].add(q[i], Lanes{ v[0][i], v[1][i], v[2][i], v[3][i] });
        }
    }
    for (std::size_t lane = 0; lane < indices.size(); ++lane) {
        const Sums& group = sums[lane / GROUP];
        scores[indices[lane]]
            = cosine_from_sums(group.dot[lane % GROUP], group.squares[lane % GROUP], query.sum_of_squares());
    }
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

SemanticScorer::SemanticScorer(const QueryVector& query, std::vector<float>& scores)
    : m_query(query)
    , m_scores(scores)
    , m_waiting(LANES * query.values().size())
{
    m_indices.reserve(LANES);
}

std::span<float> SemanticScorer::place_for(std::size_t index, std::size_t size)
{
    m_scores[index] = 0.0f;
    if (m_query.values().empty() || size != m_query.values().size())
        return {};
    if (m_indices.size() == LANES)
        finish();
    const std::size_t lane = m_indices.size();
    m_indices.push_back(index);
    return std::span(m_waiting).subspan(lane * size, size);
}

void SemanticScorer::finish()
{
    if (!m_indices.empty())
        score_lanes(m_query, m_waiting.data(), m_indices, m_scores);
    m_indices.clear();
}

} // namespace tolvane::retrieval
