/*
 * Builds the JSON body of an embedding request and turns the "embeddings" of an answer into float
 * vectors. Malformed elements raise no error here: they give shorter or empty vectors, and callers
 * compare counts and lengths.
 */
#include "retrieval/embedding_json.hpp"

namespace tolvane::retrieval {
namespace {

std::vector<float> parse_vector(const nlohmann::json& element)
{
    std::vector<float> values;
    if (!element.is_array())
        return values;
    values.reserve(element.size());
    // Values that are not numbers are dropped and leave no gap, so [1, null, 2.5] becomes two
    // floats and later positions shift.
    for (const auto& value : element) {
        if (value.is_number_integer())
            values.push_back(static_cast<float>(value.get<std::int64_t>()));
        else if (value.is_number_unsigned())
            values.push_back(static_cast<float>(value.get<std::uint64_t>()));
        else if (value.is_number_float())
            values.push_back(static_cast<float>(value.get<double>()));
    }
    return values;
}

} // namespace

nlohmann::json embed_request_value(std::span<const std::string> texts)
{
    // The explicit vector makes "input" an array even for a single text.
    return { { "input", nlohmann::json(std::vector<std::string>(texts.begin(), texts.end())) },
        { "model", EMBEDDING_MODEL } };
}

std::vector<std::vector<float>> parse_embeddings_array(const nlohmann::json& embeddings)
{
    std::vector<std::vector<float>> vectors;
    vectors.reserve(embeddings.size());
    // No element is skipped, whatever it holds, since batch_embeddings pairs vectors with chunks
    // by position.
    for (const auto& element : embeddings)
        vectors.push_back(parse_vector(element));
    return vectors;
}

std::optional<std::vector<float>> parse_query_embedding(const nlohmann::json& answer)
{
    if (!answer.is_object())
        return std::nullopt;
    const auto found = answer.find("embeddings");
    // The empty test must come before front(), which needs at least one element.
    if (found == answer.end() || !found->is_array() || found->empty())
        return std::nullopt;
    return parse_vector(found->front());
}

} // namespace tolvane::retrieval
