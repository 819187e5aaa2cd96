#include "commands/hardware_commands.hpp"

#include "core/async_runtime.hpp"
#include "platform/gpu_info.hpp"

namespace tolvane {

boost::asio::awaitable<CommandResult> get_gpu_info_command(CommandArgs, CommandContext& context)
{
    platform::GpuInfo info;
    try {
        info = co_await context.runtime.run_blocking([] { return platform::query_gpu_vram(); });
    } catch (...) {
        // A query that ends abnormally counts as no card; the page never sees an error here.
        info = {};
    }
    co_return nlohmann::json{ { "has_gpu", info.has_gpu },
        { "vram_gb", info.vram_gb ? nlohmann::json(*info.vram_gb) : nlohmann::json(nullptr) } };
}

} // namespace tolvane
