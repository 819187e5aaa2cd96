/*
 * Starts programs, waits for them, and inspects or kills processes by way of /proc and signals.
 * Programs started directly are children of this process and have to be reaped: run_and_wait does
 * this itself, while the caller of spawn_with_merged_output reads the pipe, closes it and calls
 * wait_for_exit. spawn_detached goes through a shell that ends at once, so its program is no child
 * of ours and cannot be waited for. What /proc tells is a snapshot, and a pid may be reused, so an
 * identity rests on more than the number.
 */
#include "platform/process.hpp"

#include "platform/file_io.hpp"
#include "platform/run_program.hpp"
#include "platform/spawn_setup.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <iterator>
#include <limits>
#include <map>
#include <sstream>
#include <system_error>
#include <thread>
#include <utility>


namespace tolvane::platform {
namespace {

std::string system_text(int error)
{
    return os_error_text(error);
}

// Restores default signal dispositions between the intermediate shell and the detached program.
constexpr const char* LAUNCHER = "/usr/bin/env";

// Gives a number only when the whole text is one, so callers strip line ends first. descendants_of
// relies on this to skip entries of /proc such as "self".
template <typename Number> std::optional<Number> parse_number(std::string_view text)
{
    Number value{};
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc{} || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

// The name, state, parent and start time from the text of /proc/<pid>/stat. The name may itself hold
// blanks and parentheses, so it ends at the last ')'.
bool parse_stat(std::string_view stat, ProcessInfo& info)
{
    // In "42 (a) b) S 7 ..." the first "(" and the last ")" enclose the name "a) b"; splitting at
    // blanks would shift all later fields.
    const auto open = stat.find('(');
    const auto close = stat.rfind(')');
    if (open == std::string_view::npos || close == std::string_view::npos || close < open)
        return false;
    info.name = std::string(stat.substr(open + 1, close - open - 1));
    std::istringstream rest{ std::string(stat.substr(close + 1)) };
    std::string state;
    std::string parent;
    if (!(rest >> state >> parent) || state.size() != 1)
        return false;
    const auto parent_pid = parse_number<ProcessId>(parent);
    if (!parent_pid)
        return false;
    info.state = state[0];
    info.parent = *parent_pid;
    // The start time is the 22nd field; 18 more follow the parent.
    std::string field;
    // State is field 3 and the parent field 4, so 18 more reads end on field 22. A text that ends
    // early leaves start_time unchanged, and the parse still succeeds.
    for (int skipped = 0; skipped < 18 && rest >> field; ++skipped) { }
    if (rest && !field.empty())
        info.start_time = parse_number<std::uint64_t>(field).value_or(0);
    return true;
}

std::optional<std::uint32_t> parse_real_uid(const std::string& status)
{
    std::istringstream lines(status);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.rfind("Uid:", 0) != 0)
            continue;
        // The line lists the real, effective, saved and file system ids in this order, so the
        // first field is the real one.
        std::istringstream fields(line.substr(4));
        std::string real;
        if (!(fields >> real))
            return std::nullopt;
        return parse_number<std::uint32_t>(real);
    }
    return std::nullopt;
}

// Reads only the stat file, where read_process reads three, because descendants_of asks this for
// every process on the system.
std::optional<ProcessId> parent_of(ProcessId pid)
{
    const auto stat = read_small_file(std::filesystem::path("/proc") / std::to_string(pid) / "stat");
    ProcessInfo info;
    if (!stat || !parse_stat(*stat, info))
        return std::nullopt;
    return info.parent;
}

std::expected<void, std::string> kill_one(ProcessId pid, int signal)
{
    // 0 and values past the largest pid would reach kill() as "our group" or "a whole group".
    if (pid == 0 || pid > static_cast<ProcessId>(std::numeric_limits<pid_t>::max()))
        return std::unexpected(system_text(ESRCH));
    // A process that is already gone counts as success, since callers want it ended; only other
    // errors, such as a missing permission, are reported.
    if (::kill(static_cast<pid_t>(pid), signal) == 0 || errno == ESRCH)
        return {};
    return std::unexpected(system_text(errno));
}

// The pid printed by the intermediate shell belongs to env for a moment before env executes the
// program, and during that exec /proc shows a half-made process (new name, no arguments yet).
// Callers check a process's identity before they kill it, so the pid is handed out only once /proc
// shows the program with its arguments (or the process has ended).
void wait_until_launcher_replaced(ProcessId pid)
{
    // After two seconds the wait ends without an error, and the pid is handed out as it is.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (std::chrono::steady_clock::now() < deadline) {
        const auto info = read_process(pid);
        if (!info || !is_running(*info) || (!info->argv.empty() && info->argv[0] != LAUNCHER))
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

} // namespace

std::expected<std::filesystem::path, std::string> find_program(const std::string& program)
{
    auto executable = [](const std::filesystem::path& path) {
        struct stat info { };
        // Folders carry execute permission too and would pass access(), hence the test for a
        // regular file.
        return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(path.c_str(), X_OK) == 0;
    };
    if (program.empty())
        return std::unexpected(system_text(ENOENT));
    // As in a shell, a name with a slash is a path and is not searched for.
    if (program.find('/') != std::string::npos) {
        if (executable(program))
            return std::filesystem::path(program);
        return std::unexpected(system_text(errno != 0 ? errno : ENOENT));
    }
    if (auto found = find_program_in(program, program_search_path()))
        return *std::move(found);
    return std::unexpected(system_text(ENOENT));
}

std::expected<ExitCode, std::string> run_and_wait(const std::string& program, const std::vector<std::string>& args)
{
    SpawnSetup setup;
    setup.null_stream(0, O_RDONLY);
    setup.null_stream(1, O_WRONLY);
    setup.null_stream(2, O_WRONLY);
    auto pid = setup.spawn(program, args, true);
    if (!pid)
        return std::unexpected(pid.error());
    // Waiting also reaps the child, so no zombie is left.
    return wait_for_exit(static_cast<ProcessId>(*pid));
}

std::expected<ProcessId, std::string> spawn_detached(const std::string& program, const std::vector<std::string>& args)
{
    auto executable = find_program(program);
    if (!executable)
        return std::unexpected(executable.error());

    // The shell starts the program in the background and prints its pid; the shell itself ends at
    // once and is reaped below, so the program is re-parented to the system's reaper. A background
    // job of a non-interactive shell ignores SIGINT and SIGQUIT, which env undoes before the program
    // starts.
    int pipe_fds[2];
    if (::pipe2(pipe_fds, O_CLOEXEC) != 0)
        return std::unexpected(system_text(errno));
    // The executable becomes $0 and the arguments become "$@", both quoted, so the shell neither
    // splits nor interprets them. The program's own output goes to /dev/null, so it does not hold
    // the pipe open and the read loop below can end with the shell.
    std::vector<std::string> shell_args = { "-c",
        std::string(LAUNCHER) + " --default-signal=INT,QUIT \"$0\" \"$@\" </dev/null >/dev/null 2>&1 & echo \"$!\"",
        executable->string() };
    shell_args.insert(shell_args.end(), args.begin(), args.end());
    SpawnSetup setup;
    setup.new_session();
    setup.null_stream(0, O_RDONLY);
    setup.dup_stream(pipe_fds[1], 1);
    setup.null_stream(2, O_WRONLY);
    auto shell = setup.spawn("/bin/sh", shell_args, false);
    ::close(pipe_fds[1]);
    if (!shell) {
        ::close(pipe_fds[0]);
        return std::unexpected(shell.error());
    }
    std::string printed;
    char buffer[64];
    // Reads until every write end is closed, which is why the parent closes its own copy first;
    // with that copy open the loop would never see the end.
    while (true) {
        const ssize_t count = ::read(pipe_fds[0], buffer, sizeof buffer);
        // Once 64 bytes are stored, further output is read and dropped, so the shell cannot block
        // on a full pipe.
        if (count > 0 && printed.size() < 64) {
            printed.append(buffer, static_cast<std::size_t>(count));
            continue;
        }
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            break;
    }
    ::close(pipe_fds[0]);
    const auto shell_status = wait_for_exit(static_cast<ProcessId>(*shell));
    while (!printed.empty() && (printed.back() == '\n' || printed.back() == '\r'))
        printed.pop_back();
    const auto pid = parse_number<ProcessId>(printed);
    // The shell prints the pid before env has executed the program, so a program that then fails
    // to start is not noticed here.
    if (!shell_status || *shell_status != 0 || !pid || *pid == 0)
        return std::unexpected(system_text(ECHILD));
    wait_until_launcher_replaced(*pid);
    return *pid;
}

// Both output streams share one pipe, so their texts arrive in the order written. On success the
// caller owns the read end and the child; on failure both ends are closed here.
std::expected<PipedChild, std::string> spawn_with_merged_output(
    const std::string& program, const std::vector<std::string>& args)
{
    int pipe_fds[2];
    if (::pipe2(pipe_fds, O_CLOEXEC) != 0)
        return std::unexpected(system_text(errno));
    SpawnSetup setup;
    setup.null_stream(0, O_RDONLY);
    setup.dup_stream(pipe_fds[1], 1);
    setup.dup_stream(pipe_fds[1], 2);
    auto pid = setup.spawn(program, args, true);
    ::close(pipe_fds[1]);
    if (!pid) {
        ::close(pipe_fds[0]);
        return std::unexpected(pid.error());
    }
    return PipedChild{ static_cast<ProcessId>(*pid), pipe_fds[0] };
}

std::expected<std::size_t, std::string> read_output(int output_fd, char* buffer, std::size_t capacity)
{
    while (true) {
        const ssize_t count = ::read(output_fd, buffer, capacity);
        // A count of 0 means the end of the output. A capacity of 0 would give the same result, so
        // the buffer must not be empty.
        if (count >= 0)
            return static_cast<std::size_t>(count);
        if (errno != EINTR)
            return std::unexpected(system_text(errno));
    }
}

void close_output(int output_fd)
{
    ::close(output_fd);
}

std::expected<void, std::string> run_in_background(ProcessId pid)
{
    // Only this process is changed: children it starts later inherit the niceness, those already
    // running keep theirs.
    if (::setpriority(PRIO_PROCESS, static_cast<id_t>(pid), BACKGROUND_NICENESS) != 0)
        return std::unexpected(os_error_text(errno));
    return {};
}

// Works once for each child of this process; for any other pid waitpid fails and its error is
// returned.
std::expected<ExitCode, std::string> wait_for_exit(ProcessId pid)
{
    int status = 0;
    while (::waitpid(static_cast<pid_t>(pid), &status, 0) < 0) {
        if (errno != EINTR)
            return std::unexpected(system_text(errno));
    }
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    if (WIFSIGNALED(status))
        return 128 + WTERMSIG(status);
    return std::unexpected(system_text(ECHILD));
}

std::optional<ProcessInfo> read_process(ProcessId pid)
{
    if (pid == 0)
        return std::nullopt;
    const auto dir = std::filesystem::path("/proc") / std::to_string(pid);
    const auto stat = read_small_file(dir / "stat");
    const auto status = read_small_file(dir / "status");
    const auto cmdline = read_small_file(dir / "cmdline");
    ProcessInfo info;
    // The three files are read one after another, so a process that ends in between may fail any
    // of them and then gives nothing.
    if (!stat || !status || !cmdline || !parse_stat(*stat, info))
        return std::nullopt;
    const auto uid = parse_real_uid(*status);
    if (!uid)
        return std::nullopt;
    info.real_uid = *uid;
    std::size_t start = 0;
    while (start < cmdline->size()) {
        // Each argument ends with a zero byte: "ls\0-l\0" gives "ls" and "-l", and an empty
        // argument is kept. A last one without its zero byte runs to the end of the text.
        const auto end = std::min(cmdline->find('\0', start), cmdline->size());
        info.argv.push_back(cmdline->substr(start, end - start));
        start = end + 1;
    }
    return info;
}

bool is_running(const ProcessInfo& info)
{
    // Z is a process that has ended but is not yet reaped, X a dead one. A stopped process still
    // counts as running, which matters after a SIGSTOP.
    return info.state != 'Z' && info.state != 'X';
}

std::vector<ProcessId> descendants_of(ProcessId root)
{
    // Maps each parent to its children in one pass over /proc, so the search below needs no
    // further reads. If /proc cannot be opened, the map and the result are empty.
    std::multimap<ProcessId, ProcessId> children;
    if (DIR* proc = ::opendir("/proc")) {
        while (const dirent* entry = ::readdir(proc)) {
            const auto pid = parse_number<ProcessId>(entry->d_name);
            if (!pid)
                continue;
            if (const auto parent = parent_of(*pid))
                children.emplace(*parent, *pid);
        }
        ::closedir(proc);
    }
    std::vector<ProcessId> found;
    std::vector<ProcessId> pending = { root };
    while (!pending.empty()) {
        const ProcessId current = pending.back();
        pending.pop_back();
        const auto [first, last] = children.equal_range(current);
        for (auto it = first; it != last; ++it) {
            // The entries are read at different moments, so reused pids could link into a circle;
            // skipping known pids keeps the search finite and the result free of duplicates.
            if (std::find(found.begin(), found.end(), it->second) != found.end())
                continue;
            found.push_back(it->second);
            pending.push_back(it->second);
        }
    }
    return found;
}

std::expected<void, std::string> kill_process_tree(ProcessId root)
{
    // Stopped first, the root can start no new children while its descendants are collected.
    if (auto stopped = kill_one(root, SIGSTOP); !stopped)
        return stopped;
    std::expected<void, std::string> outcome;
    // The list is complete before the first kill; a child that loses its parent is re-parented and
    // could no longer be found from the root.
    for (const ProcessId child : descendants_of(root)) {
        // One failure does not spare the rest: the first error is kept, the other children and the
        // root are still killed, and an error on the root takes precedence.
        if (auto killed = kill_one(child, SIGKILL); !killed && outcome)
            outcome = killed;
    }
    if (auto killed = kill_one(root, SIGKILL); !killed)
        return killed;
    return outcome;
}

std::uint32_t current_uid()
{
    return static_cast<std::uint32_t>(::getuid());
}

// Tests the effective user, which decides what the process may do, while current_uid gives the
// real one; the two differ in a set-user-ID program.
bool is_superuser()
{
    return ::geteuid() == 0;
}

} // namespace tolvane::platform
