#pragma once

#include <boost/asio/awaitable.hpp>

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <string>

namespace tolvane::retrieval {

inline constexpr std::size_t EMBED_BATCH_SIZE = 32;

// Called after every stored batch with the embeddings stored by this call so far and the number that
// were pending when it started.
using EmbedProgress = std::function<void(std::uint64_t done, std::uint64_t total)>;

// Gives every stored chunk of `path` that lacks one an embedding from the model server, in batches of
// 32, each batch stored in its own transaction before the next is sent, so an interrupted run resumes
// where it stopped. Answers how many were stored, or an error text; "indexing_cancelled" when the
// path is cancelled before the start or before or after a batch. Runs in one task; the database work
// happens on the thread polling it.
boost::asio::awaitable<std::expected<std::uint64_t, std::string>> embed_document_chunks(
    std::string path, EmbedProgress progress);

} // namespace tolvane::retrieval
