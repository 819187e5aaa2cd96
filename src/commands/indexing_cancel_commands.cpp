/*
 * Marks a path as cancelled for indexing or takes the mark back. Both handlers read the path, pass
 * it to the shared cancel state in `ingest`, and answer null once that call returns.
 */
#include "commands/indexing_cancel_commands.hpp"

#include "commands/arg_reader.hpp"
#include "core/diagnostics.hpp"
#include "ingest/indexing_cancel_set.hpp"

namespace tolvane {

CommandResult cancel_indexing_path_command(const CommandArgs& args, CommandContext&)
{
    auto values = read_args(args, arg::Text{ "path" });
    if (!values)
        return std::unexpected(std::move(values.error()));
    // A reference into `values`, so it is valid only while that tuple lives.
    const std::string& path = std::get<0>(*values);
    ingest::cancel_indexing(path);
    diag_line("[Tolvane index] cancel requested — path=" + path);
    return nullptr;
}

CommandResult clear_indexing_cancel_command(const CommandArgs& args, CommandContext&)
{
    auto values = read_args(args, arg::Text{ "path" });
    if (!values)
        return std::unexpected(std::move(values.error()));
    ingest::clear_indexing_cancel(std::get<0>(*values));
    return nullptr;
}

} // namespace tolvane
