/*
 * Answers two questions about the running program from what the system reports: where its
 * executable lies and how many processors it may use.
 */
#include "platform/resource_folder.hpp"

#include "platform/file_io.hpp"

#include <sched.h>

#include <system_error>
#include <thread>

namespace tolvane::platform {

std::expected<std::filesystem::path, std::string> resource_folder()
{
    std::error_code error;
    const auto executable = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error)
        return std::unexpected(os_error_text(error.value()));
    return executable.parent_path();
}

unsigned available_cores()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0)
        return static_cast<unsigned>(CPU_COUNT(&set));
    // hardware_concurrency may answer 0 when the number is unknown, hence the floor of 1.
    return std::max(1u, std::thread::hardware_concurrency());
}

} // namespace tolvane::platform
