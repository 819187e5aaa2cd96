#pragma once

#include "platform/process.hpp"

#include <expected>
#include <filesystem>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace tolvane::platform {

// One child program whose standard output and standard error are captured in full, each through a
// pipe of its own, with standard input on /dev/null. Several children can be read side by side by one
// thread (`wait_for_output` then `read_available`). Owned by the thread that started it; `kill` may
// be called from any thread until the child has been reaped, and never reaches a reused pid.
// Destroying a child that still runs kills and reaps it.
class CapturedChild {
public:
    using Environment = std::vector<std::pair<std::string, std::string>>;

    // Starts `program` (run by its path, not looked up) with `args` and this program's environment
    // with the variables of `overrides` set. The child is killed when the starting thread ends, and
    // so with this program, however it ends. The error is the system's text for the failure.
    static std::expected<std::unique_ptr<CapturedChild>, std::string> start(
        const std::filesystem::path& program, const std::vector<std::string>& args, const Environment& overrides);

    ~CapturedChild();
    CapturedChild(const CapturedChild&) = delete;
    CapturedChild& operator=(const CapturedChild&) = delete;

    // Reads whatever both pipes hold now without blocking; true once both have reached their end.
    bool read_available();
    bool output_ended() const { return m_stdout_fd < 0 && m_stderr_fd < 0; }

    // Waits for the child to end (after its output has ended) and reaps it.
    ExitCode wait();

    // Ends the child with SIGKILL unless it has already been reaped.
    void kill();

    ProcessId pid() const { return m_pid; }
    const std::string& standard_output() const { return m_stdout; }
    const std::string& standard_error() const { return m_stderr; }

private:
    CapturedChild(ProcessId pid, int stdout_fd, int stderr_fd);
    friend void wait_for_output(std::span<CapturedChild* const> children);

    ProcessId m_pid;
    int m_stdout_fd;
    int m_stderr_fd;
    std::string m_stdout;
    std::string m_stderr;
    std::mutex m_reap_mutex;
    bool m_reaped = false;
};

// Blocks until at least one of `children` has output to read or a pipe that has ended.
void wait_for_output(std::span<CapturedChild* const> children);

} // namespace tolvane::platform
