#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <span>
#include <string>
#include <vector>

// The embedding request of the model server and what is read from its answer.
namespace tolvane::retrieval {

inline constexpr const char* EMBEDDING_MODEL = "nomic-embed-text";

// {"input":[texts...],"model":"nomic-embed-text"}; the HTTP client writes it compactly with its keys
// in ascending order.
nlohmann::json embed_request_value(std::span<const std::string> texts);

// The k-th element of an "embeddings" array as the k-th vector: its numbers as the nearest 32-bit
// floats with other values left out; an element that is not an array gives an empty vector.
std::vector<std::vector<float>> parse_embeddings_array(const nlohmann::json& embeddings);

// The question's vector from a whole answer: none when "embeddings" is missing, not an array or
// empty; empty when its first element is not an array.
std::optional<std::vector<float>> parse_query_embedding(const nlohmann::json& answer);

} // namespace tolvane::retrieval
