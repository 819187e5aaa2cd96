#pragma once

#include "db/embedding_store.hpp"
#include "retrieval/cosine.hpp"
#include "retrieval/hybrid_selection.hpp"

#include <optional>
#include <span>
#include <string_view>
#include <vector>

// The straightforward chunk scoring the fast one must match bit for bit: terms found with the
// Unicode character properties, every chunk lowered with the full case mapping and searched term by
// term, every cosine taken on its own.
namespace tolvane::retrieval::reference {

std::vector<ScoredChunk> score_candidates(std::string_view query, std::span<const db::ChunkWithEmbedding> rows,
    const std::optional<QueryVector>& query_vector);

} // namespace tolvane::retrieval::reference
