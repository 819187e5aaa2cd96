#include "commands/doc_index_commands.hpp"

#include "commands/arg_reader.hpp"
#include "core/async_runtime.hpp"
#include "db/doc_index.hpp"
#include "db/document_lookup.hpp"
#include "db/document_store.hpp"

namespace tolvane {
namespace {

nlohmann::json optional_json(const auto& value)
{
    return value ? nlohmann::json(*value) : nlohmann::json(nullptr);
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

} // namespace tolvane
