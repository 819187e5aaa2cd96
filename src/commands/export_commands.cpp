/*
 * Prepares the export folder on the calling thread and writes the exported file through
 * run_blocking; both pass a failure on as the call's error text.
 */
#include "commands/export_commands.hpp"

#include "chat/export_files.hpp"
#include "commands/arg_reader.hpp"
#include "core/async_runtime.hpp"
#include "platform/documents_folder.hpp"

namespace tolvane {

CommandResult prepare_export_dir_command(const CommandArgs& args, CommandContext&)
{
    auto read = read_args(args, arg::OptText{ "preferredDir" });
    if (!read)
        return std::unexpected(std::move(read.error()));
    auto folder = chat::prepare_export_dir(std::get<0>(*read), platform::documents_folder());
    if (!folder)
        return std::unexpected(std::move(folder.error()));
    return nlohmann::json(std::move(*folder));
}

boost::asio::awaitable<CommandResult> write_binary_file_command(CommandArgs args, CommandContext& context)
{
    // The closure holds just a reference: args lives in this coroutine's frame, which stays until
    // the awaited run is over. Reading the arguments inside it keeps the work on the file's bytes
    // off the runtime's own threads too.
    const auto write = [&args]() -> CommandResult {
        auto read = read_args(args, arg::Path{ "path" }, arg::Bytes{ "data" });
        if (!read)
            return std::unexpected(std::move(read.error()));
        const auto& [path, data] = *read;
        auto written = chat::write_binary_file(path, data);
        if (!written)
            return std::unexpected(std::move(written.error()));
        return nullptr;
    };
    co_return co_await context.runtime.run_blocking(write);
}

} // namespace tolvane
