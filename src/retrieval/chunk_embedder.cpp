/*
 * Gives a document's chunks their missing embeddings, one batch at a time. Each batch passes
 * through a cancel check, a request to the model server, a check of the answer against the batch,
 * and the database, and is counted and reported after it is stored. Any error ends the run at once
 * and leaves the batches stored earlier in place. Between batches the coroutine goes back through
 * its executor.
 */
#include "retrieval/chunk_embedder.hpp"

#include "core/diagnostics.hpp"
#include "db/embedding_store.hpp"
#include "ingest/indexing_cancel_set.hpp"
#include "retrieval/embedding_json.hpp"
#include "retrieval/embedding_request.hpp"

#include <boost/asio/post.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <fmt/format.h>

#include <algorithm>
#include <span>
#include <vector>

namespace tolvane::retrieval {
namespace {

// Returned as the error text at each cancel check, so a caller can tell a cancelled run from a
// failed one by comparing it.
const std::string CANCELLED = "indexing_cancelled";

// The embeddings of one batch from the server's answer, paired with the batch's chunk ids.
std::expected<std::vector<db::ChunkEmbedding>, std::string> batch_embeddings(
    const nlohmann::json& answer, std::span<const db::UnembeddedChunk> batch, std::size_t batch_number)
{
    const auto found = answer.is_object() ? answer.find("embeddings") : answer.end();
    if (!answer.is_object() || found == answer.end() || !found->is_array())
        return std::unexpected(std::string("No embeddings field in Ollama response"));
    // Vectors are matched to chunks by position alone, so a wrong count makes the whole batch
    // unusable: 31 vectors for 32 chunks is an error, and nothing of that batch is stored. Equal
    // counts also keep vectors[i] in range below, as the parser gives one vector per element.
    if (found->size() != batch.size())
        return std::unexpected(
            fmt::format("Batch {}: expected {} embeddings, got {}", batch_number, batch.size(), found->size()));
    std::vector<std::vector<float>> vectors = parse_embeddings_array(*found);
    std::vector<db::ChunkEmbedding> embeddings;
    embeddings.reserve(batch.size());
    for (std::size_t i = 0; i < batch.size(); ++i)
        embeddings.push_back({ batch[i].id, std::move(vectors[i]) });
    return embeddings;
}

std::vector<std::string> batch_texts(std::span<const db::UnembeddedChunk> batch)
{
    std::vector<std::string> texts;
    texts.reserve(batch.size());
    for (const auto& chunk : batch)
        texts.push_back(chunk.chunk_text);
    return texts;
}

} // namespace

boost::asio::awaitable<std::expected<std::uint64_t, std::string>> embed_document_chunks(
    std::string path, EmbedProgress progress)
{
    if (ingest::is_indexing_cancelled(path)) {
        diag_line("[Tolvane embed] cancelled before embedding — path=" + path);
        co_return std::unexpected(CANCELLED);
    }
    auto pending = db::list_unembedded_chunks(path);
    if (!pending)
        co_return std::unexpected(std::move(pending.error()));
    // With nothing to do, the answer is 0 and progress is never called.
    if (pending->empty())
        co_return 0;

    // Fixed at the start, so done reaches total exactly when the last batch has been stored.
    const std::uint64_t total = pending->size();
    std::uint64_t done = 0;
    const auto executor = co_await boost::asio::this_coro::executor;
    http::Client client(executor);
    // Views the rows in pending, which must stay unchanged while the loop runs; the batches are
    // slices of it that live across the awaits.
    const std::span<const db::UnembeddedChunk> chunks(*pending);
    for (std::size_t start = 0, batch_number = 1; start < chunks.size(); start += EMBED_BATCH_SIZE, ++batch_number) {
        // The last batch takes what is left: 70 chunks go out as 32, 32 and 6.
        const auto batch = chunks.subspan(start, std::min(EMBED_BATCH_SIZE, chunks.size() - start));
        if (ingest::is_indexing_cancelled(path)) {
            diag_line(fmt::format("[Tolvane embed] cancelled before batch {} — path={}", batch_number, path));
            co_return std::unexpected(CANCELLED);
        }
        // A named local stays in the coroutine frame while the request, which holds a view of the
        // texts, is suspended.
        const std::vector<std::string> texts = batch_texts(batch);
        auto answer = co_await request_embeddings(client, texts);
        if (!answer)
            co_return std::unexpected(std::move(answer.error()));
        auto embeddings = batch_embeddings(*answer, batch, batch_number);
        if (!embeddings)
            co_return std::unexpected(std::move(embeddings.error()));
        if (auto stored = db::store_chunk_embeddings(*embeddings); !stored)
            co_return std::unexpected(std::move(stored.error()));

        // Counted after the store has succeeded, so progress never reports embeddings that were
        // not saved. The callback must not be empty, since calling an empty std::function throws.
        done += batch.size();
        diag_line(fmt::format("[Tolvane embed] batch {} — {} embeddings stored ({} / {} total) for {}", batch_number,
            batch.size(), done, total, path));
        progress(done, total);
        // The batch just stored is not undone. This check also follows the last batch, so a run
        // that stored everything can still answer that it was cancelled.
        if (ingest::is_indexing_cancelled(path)) {
            diag_line(fmt::format("[Tolvane embed] cancelled after batch {} — path={}", batch_number, path));
            co_return std::unexpected(CANCELLED);
        }
        // Lets other ready tasks (a streamed chat, say) run between two batches of a long document.
        co_await boost::asio::post(executor, boost::asio::use_awaitable);
    }
    co_return done;
}

} // namespace tolvane::retrieval
