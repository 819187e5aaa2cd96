/*
 * Finds programs in a colon-separated folder list, and runs one to its end while collecting what
 * it prints. run_program hands the write end of a pipe to the child through SpawnSetup, drains the
 * read end and only then reaps the child by its pid. That order matters: a child that has filled
 * the pipe blocks until someone reads it, so waiting first could hang both sides.
 */
#include "platform/run_program.hpp"

#include "platform/file_io.hpp"
#include "platform/process.hpp"
#include "platform/spawn_setup.hpp"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tolvane::platform {
namespace {

// Closes a descriptor when it leaves scope.
class Descriptor {
public:
    explicit Descriptor(int fd = -1)
        : m_fd(fd)
    {
    }
    ~Descriptor() { reset(); }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return m_fd; }
    void reset()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
    }

private:
    int m_fd;
};

constexpr const char* DEFAULT_SEARCH_PATH = "/usr/local/bin:/usr/bin:/bin";

} // namespace

std::optional<std::filesystem::path> find_program_in(std::string_view name, std::string_view path_list)
{
    if (name.empty() || name.find('/') != std::string_view::npos)
        return std::nullopt;
    std::size_t start = 0;
    // `<=` keeps an empty last entry: in "/bin:" (size 5) the colon is at 4, so start becomes 5
    // and the empty rest is searched as ".".
    while (start <= path_list.size()) {
        const std::size_t colon = std::min(path_list.find(':', start), path_list.size());
        const std::string_view folder = path_list.substr(start, colon - start);
        std::filesystem::path candidate = std::filesystem::path(folder.empty() ? "." : folder) / name;
        struct stat info { };
        if (::stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(candidate.c_str(), X_OK) == 0)
            return candidate;
        start = colon + 1;
    }
    return std::nullopt;
}

std::string program_search_path()
{
    const char* path = std::getenv("PATH");
    return path != nullptr ? path : DEFAULT_SEARCH_PATH;
}

std::expected<ProgramOutput, std::string> run_program(
    const std::filesystem::path& program, const std::vector<std::string>& arguments)
{
    int pipe_ends[2];
    if (::pipe2(pipe_ends, O_CLOEXEC) != 0)
        return std::unexpected("cannot create a pipe: " + os_error_text(errno));
    // Both ends have an owner from here on, so they are closed on the early return too.
    Descriptor read_end(pipe_ends[0]);
    Descriptor write_end(pipe_ends[1]);

    SpawnSetup setup;
    setup.null_stream(STDIN_FILENO, O_RDONLY);
    setup.dup_stream(write_end.get(), STDOUT_FILENO);
    setup.null_stream(STDERR_FILENO, O_WRONLY);
    // `false` means no PATH search: a bare name is a file in the current folder.
    const auto pid = setup.spawn(program.string(), arguments, false);
    if (!pid)
        return std::unexpected("cannot run " + program.string() + ": " + pid.error());
    // Only the child may hold the write end now, so the read below ends when the child's output does.
    write_end.reset();

    ProgramOutput output;
    char buffer[4096];
    for (auto count = read_output(read_end.get(), buffer, sizeof buffer); count && *count > 0;
         count = read_output(read_end.get(), buffer, sizeof buffer))
        output.standard_output.append(buffer, *count);
    // -1 stands for a status that could not be obtained; the output read so far is still returned.
    output.exit_code = wait_for_exit(static_cast<ProcessId>(*pid)).value_or(-1);
    return output;
}

} // namespace tolvane::platform
