#pragma once

#include "commands/command_call.hpp"

#include <boost/asio/awaitable.hpp>

namespace tolvane {

// Document index and retrieval: the page's commands over doc_index.db.
boost::asio::awaitable<CommandResult> store_doc_chunks_command(CommandArgs args, CommandContext& context);
CommandResult lookup_doc_chunks_command(const CommandArgs& args, CommandContext& context);
CommandResult get_doc_chunk_rows_command(const CommandArgs& args, CommandContext& context);
CommandResult clear_doc_cache_command(const CommandArgs& args, CommandContext& context);
boost::asio::awaitable<CommandResult> embed_chunks_command(CommandArgs args, CommandContext& context);
boost::asio::awaitable<CommandResult> hybrid_select_chunks_command(CommandArgs args, CommandContext& context);

// A 32-bit float as the JSON number whose text is its shortest round-trip decimal form.
nlohmann::json shortest_float_json(float value);

} // namespace tolvane
