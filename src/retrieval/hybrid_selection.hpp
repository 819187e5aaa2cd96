#pragma once

#include "retrieval/chunk_table.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// Hybrid chunk selection: rank one document's chunks against a question by lexical score plus five
// times the cosine with the question's embedding, keep the best, add their neighbours and merge runs
// of adjacent chunks into excerpts. Pure apart from the trace it writes to standard error.
namespace tolvane::retrieval {

inline constexpr float SEMANTIC_WEIGHT = 5.0f;

struct ScoredChunk {
    std::size_t index = 0;
    float lex = 0.0f;
    float sem = 0.0f;
    float hyb = 0.0f;
};

struct ChunkExcerpt {
    std::string text;
    std::optional<std::int64_t> page_start;
    std::optional<std::int64_t> page_end;
    std::optional<std::string> section_title;
    std::size_t chunk_count = 0;
    bool has_neighbor = false;
    float debug_max_hybrid = 0.0f;
    float debug_min_hybrid = 0.0f;
};

// One ScoredChunk per chunk, in chunk order, with the semantic scores the table was built with. A large
// document is scored on up to four threads, with the same results.
std::vector<ScoredChunk> score_candidates(std::string_view query, const ChunkTable& chunks);

// Highest `hyb` first; equal (or incomparable) scores keep the lower index first.
void sort_scored_chunks(std::vector<ScoredChunk>& candidates);

// The indices of the first min(top_n, n) sorted candidates, ascending.
std::set<std::size_t> selected_indices_in_order(std::span<const ScoredChunk> sorted, std::size_t top_n);

// One excerpt per run of adjacent indices in `selected`; `primaries` tells which were chosen on their
// own merit, `scored` is indexed by chunk index.
std::vector<ChunkExcerpt> build_context_blocks(const ChunkTable& chunks, const std::set<std::size_t>& selected,
    const std::set<std::size_t>& primaries, std::span<const ScoredChunk> scored);

// The whole selection for loaded chunks, with its trace lines.
std::vector<ChunkExcerpt> hybrid_select(std::string_view query, const ChunkTable& chunks, std::size_t top_n);

} // namespace tolvane::retrieval
