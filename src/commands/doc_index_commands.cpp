#include "commands/doc_index_commands.hpp"

#include "chat/cancel_signal.hpp"
#include "commands/arg_reader.hpp"
#include "core/app_handle.hpp"
#include "core/async_runtime.hpp"
#include "core/diagnostics.hpp"
#include "core/http_client.hpp"
#include "db/doc_index.hpp"
#include "db/document_lookup.hpp"
#include "db/document_store.hpp"
#include "db/embedding_store.hpp"
#include "ingest/indexing_cancel_set.hpp"
#include "ingest/page_progress.hpp"
#include "retrieval/chunk_embedder.hpp"
#include "retrieval/chunk_table.hpp"
#include "retrieval/embedding_json.hpp"
#include "retrieval/embedding_request.hpp"
#include "retrieval/hybrid_selection.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <fmt/format.h>

#include <cstdlib>

namespace tolvane {
namespace {

nlohmann::json optional_json(const auto& value)
{
    return value ? nlohmann::json(*value) : nlohmann::json(nullptr);
}

nlohmann::json excerpt_json(retrieval::ChunkExcerpt& excerpt)
{
    return { { "text", std::move(excerpt.text) }, { "page_start", optional_json(excerpt.page_start) },
        { "page_end", optional_json(excerpt.page_end) }, { "section_title", optional_json(excerpt.section_title) },
        { "chunk_count", excerpt.chunk_count }, { "has_neighbor", excerpt.has_neighbor },
        { "debug_max_hybrid", shortest_float_json(excerpt.debug_max_hybrid) },
        { "debug_min_hybrid", shortest_float_json(excerpt.debug_min_hybrid) } };
}

// The question's vector, or none when it cannot be embedded for any reason: selection then goes on
// with lexical scores alone, and the failure is not reported.
boost::asio::awaitable<std::optional<retrieval::QueryVector>> embed_question(const std::string& query)
{
    http::Client client(co_await boost::asio::this_coro::executor);
    const std::string texts[] = { query };
    auto answer = co_await retrieval::request_embeddings(client, texts);
    if (!answer)
        co_return std::nullopt;
    auto values = retrieval::parse_query_embedding(*answer);
    if (!values)
        co_return std::nullopt;
    co_return retrieval::QueryVector(std::move(*values));
}

// How long a request in flight when its path is cancelled may still take: an answer on its way is
// stored (the work is done), one that does not come (a server that never answers or never ends) no
// longer holds the call or its connection.
constexpr auto CANCEL_GRACE = std::chrono::seconds(1);

boost::asio::awaitable<void> cancelled_and_unanswered(std::shared_ptr<chat::CancelSignal> signal)
{
    co_await signal->wait();
    boost::asio::steady_timer grace(co_await boost::asio::this_coro::executor, CANCEL_GRACE);
    co_await grace.async_wait(boost::asio::use_awaitable);
}

// Runs `work` until the signal has fired and the grace has passed; the work is then dropped at the
// step it waits in, and nothing is answered. Runs on the signal's strand.
template <typename T>
boost::asio::awaitable<std::optional<T>> until_cancelled_and_unanswered(
    boost::asio::awaitable<T> work, std::shared_ptr<chat::CancelSignal> signal)
{
    using namespace boost::asio::experimental::awaitable_operators;
    auto winner = co_await (std::move(work) || cancelled_and_unanswered(std::move(signal)));
    if (winner.index() != 0)
        co_return std::nullopt;
    co_return std::move(std::get<0>(winner));
}

} // namespace

boost::asio::awaitable<CommandResult> store_doc_chunks_command(CommandArgs args, CommandContext& context)
{
    auto values = read_args(args, arg::Text{ "path" }, arg::U64{ "fileSize" }, arg::U64{ "modifiedMs" },
        arg::Text{ "fullText" }, arg::Text{ "chunksJson" }, arg::U64{ "chunkCount" });
    if (!values)
        co_return std::unexpected(std::move(values.error()));
    // The values stay in this task's frame, which outlives the blocking run; the closure only refers
    // to them. (GCC 12 destroys a closure handed through run_blocking twice, so it must own nothing.)
    const auto& [path, file_size, modified_ms, full_text, chunks_json, chunk_count] = *values;
    auto stored = co_await context.runtime.run_blocking(
        [&] { return db::store_indexed_document(path, file_size, modified_ms, full_text, chunks_json, chunk_count); });
    if (!stored)
        co_return std::unexpected(std::move(stored.error()));
    co_return nullptr;
}

CommandResult lookup_doc_chunks_command(const CommandArgs& args, CommandContext&)
{
    auto values = read_args(args, arg::Text{ "path" }, arg::U64{ "fileSize" }, arg::U64{ "modifiedMs" });
    if (!values)
        return std::unexpected(std::move(values.error()));
    const auto& [path, file_size, modified_ms] = *values;
    auto found = db::lookup_cached_document(path, file_size, modified_ms);
    if (!found)
        return std::unexpected(std::move(found.error()));
    if (!*found)
        return nullptr;
    return nlohmann::json{ { "full_text", std::move((*found)->full_text) },
        { "chunks_json", std::move((*found)->chunks_json) }, { "chunk_count", (*found)->chunk_count } };
}

CommandResult get_doc_chunk_rows_command(const CommandArgs& args, CommandContext&)
{
    auto values = read_args(args, arg::Text{ "path" });
    if (!values)
        return std::unexpected(std::move(values.error()));
    auto rows = db::get_doc_chunk_rows(std::get<0>(*values));
    if (!rows)
        return std::unexpected(std::move(rows.error()));
    nlohmann::json answer = nlohmann::json::array();
    for (auto& row : *rows) {
        answer.push_back({ { "chunk_text", std::move(row.chunk_text) }, { "page_start", optional_json(row.page_start) },
            { "page_end", optional_json(row.page_end) }, { "section_title", optional_json(row.section_title) } });
    }
    return answer;
}

CommandResult clear_doc_cache_command(const CommandArgs&, CommandContext&)
{
    if (auto cleared = db::clear_doc_cache(); !cleared)
        return std::unexpected(std::move(cleared.error()));
    return nullptr;
}

boost::asio::awaitable<CommandResult> embed_chunks_command(CommandArgs args, CommandContext& context)
{
    auto values = read_args(args, arg::Text{ "path" });
    if (!values)
        co_return std::unexpected(std::move(values.error()));
    const std::string path = std::get<0>(*values);
    AppHandle& app = context.app;
    retrieval::EmbedProgress progress = [&app, &path](std::uint64_t done, std::uint64_t total) {
        app.emit("embed-progress", { { "done", done }, { "path", path }, { "total", total } });
    };
    const auto strand = boost::asio::make_strand(context.runtime.io());
    const auto signal = chat::CancelSignal::create(strand);
    const ingest::IndexingCancelWatch watch(path, [signal] { signal->fire(); });
    auto stored = co_await boost::asio::co_spawn(strand,
        until_cancelled_and_unanswered(retrieval::embed_document_chunks(path, std::move(progress)), signal),
        boost::asio::use_awaitable);
    if (!stored) {
        diag_line("[Tolvane embed] cancelled during a request — path=" + path);
        co_return std::unexpected(std::string(ingest::INDEXING_CANCELLED));
    }
    if (!*stored)
        co_return std::unexpected(std::move(stored->error()));
    co_return **stored;
}

boost::asio::awaitable<CommandResult> hybrid_select_chunks_command(CommandArgs args, CommandContext&)
{
    auto values = read_args(args, arg::Text{ "path" }, arg::Text{ "query" }, arg::U64{ "topN" });
    if (!values)
        co_return std::unexpected(std::move(values.error()));
    const auto& [path, query, top_n] = *values;
    // The question is embedded before the rows are read, so that each stored vector is scored as it
    // is read and never kept; a document without chunks still answers at once, asking nothing.
    auto indexed = db::has_chunks(path);
    if (!indexed)
        co_return std::unexpected(std::move(indexed.error()));
    nlohmann::json answer = nlohmann::json::array();
    if (!*indexed)
        co_return answer;
    const std::optional<retrieval::QueryVector> query_vector = co_await embed_question(query);
    auto chunks = retrieval::load_chunk_table(path, query_vector);
    if (!chunks)
        co_return std::unexpected(std::move(chunks.error()));
    if (chunks->size() == 0)
        co_return answer;
    auto excerpts = retrieval::hybrid_select(query, *chunks, top_n);
    for (auto& excerpt : excerpts)
        answer.push_back(excerpt_json(excerpt));
    co_return answer;
}

nlohmann::json shortest_float_json(float value)
{
    // The shortest decimal that reads back as this float also reads as the nearest double, and the
    // JSON writer's shortest form of that double has the same digits.
    return std::strtod(fmt::format("{}", value).c_str(), nullptr);
}

} // namespace tolvane
