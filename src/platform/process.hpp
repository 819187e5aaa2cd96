#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

// Starting, identifying and ending child programs. Every program started here gets /dev/null as its
// standard input and inherits no descriptor of ours beyond the three standard streams, so a child
// never keeps a pipe of the program (or of a test runner) open. Any thread may call these functions.
namespace tolvane::platform {

using ProcessId = std::uint32_t;

// A program's exit status as one number: its exit code, or 128 + the signal that killed it.
using ExitCode = int;

// The executable that `program` names: itself when it contains a slash, else the first executable
// regular file of that name in the directories of PATH. The error is the system's description of the
// failure ("No such file or directory" when nothing is found).
std::expected<std::filesystem::path, std::string> find_program(const std::string& program);

// Runs `program` (looked up through PATH) with `args`, standard output and standard error discarded,
// and waits for it by its own pid.
std::expected<ExitCode, std::string> run_and_wait(const std::string& program, const std::vector<std::string>& args);

// Starts `program` (looked up through PATH) with `args` in a session of its own, all three standard
// streams on /dev/null. The program is not our child: it is started through a short-lived
// intermediate shell, which is waited for at once, so the program is re-parented to the system and
// never becomes a zombie of ours. Answers the program's pid.
std::expected<ProcessId, std::string> spawn_detached(const std::string& program, const std::vector<std::string>& args);

// A child whose standard output and standard error share one pipe, read through `output_fd`.
struct PipedChild {
    ProcessId pid = 0;
    int output_fd = -1;
};

// Starts `program` (looked up through PATH) with `args`, stdin on /dev/null and stdout plus stderr
// merged into one pipe. The caller reads the pipe to its end, closes it and calls `wait_for_exit`.
std::expected<PipedChild, std::string> spawn_with_merged_output(
    const std::string& program, const std::vector<std::string>& args);

// Reads the next bytes of a child's output pipe (retrying on interruption): the count, 0 at the
// end of the output, or the system's description of a failure.
std::expected<std::size_t, std::string> read_output(int output_fd, char* buffer, std::size_t capacity);

// Closes the reading end of a child's output pipe.
void close_output(int output_fd);

// Waits for the child `pid` to end (retrying on interruption) and answers its exit status.
std::expected<ExitCode, std::string> wait_for_exit(ProcessId pid);

// The niceness of work the person is not watching, such as recognising the pages of a scan.
inline constexpr int BACKGROUND_NICENESS = 10;

// Gives the running child `pid` the CPU priority of background work (BACKGROUND_NICENESS), so the
// window's own threads get the processors first whenever both want them; threads the child starts
// later inherit it. The error is the system's description of the failure.
std::expected<void, std::string> run_in_background(ProcessId pid);

// What /proc tells about one process.
struct ProcessInfo {
    std::string name; // the name in /proc/<pid>/stat (at most 15 bytes)
    char state = '?'; // the state letter that follows it
    ProcessId parent = 0; // its parent's pid
    std::uint64_t start_time = 0; // when it started, in clock ticks after boot: with the pid, it names one process
    std::uint32_t real_uid = 0; // the real user id from /proc/<pid>/status
    std::vector<std::string> argv; // /proc/<pid>/cmdline split at its NUL bytes
};

// The process `pid` as /proc shows it now, or none when it does not exist (or cannot be read).
std::optional<ProcessInfo> read_process(ProcessId pid);

// True when `info` is a process that still runs: not a zombie (Z) and not dead (X).
bool is_running(const ProcessInfo& info);

// Every process whose chain of parents reaches `root`, read from /proc in one pass.
std::vector<ProcessId> descendants_of(ProcessId root);

// Ends `root` and every process that descends from it with SIGKILL. The root is stopped first so
// that it cannot start new children, then the descendants are listed and killed, then the root. A
// process that is already gone counts as ended; other failures give the system's description.
std::expected<void, std::string> kill_process_tree(ProcessId root);

// The real user id of this program.
std::uint32_t current_uid();

// True when this program runs with root's effective user id.
bool is_superuser();

} // namespace tolvane::platform
