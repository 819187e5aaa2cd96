/*
 * Starts a child with its two output streams on pipes, collects what they deliver, and kills and
 * reaps it. The reading thread alternates wait_for_output, which sleeps until a pipe has data or
 * has ended, with read_available, which drains both pipes into strings, and calls wait once both
 * have ended. A descriptor of -1 marks an ended pipe for all of these. The reap mutex and m_reaped
 * tie kill and wait together across threads.
 */
#include "platform/captured_child.hpp"

#include "platform/file_io.hpp"
#include "platform/spawn_setup.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace tolvane::platform {
namespace {

// The environment block of a child: ours, with `overrides` replacing or adding variables.
class EnvironmentBlock {
public:
    explicit EnvironmentBlock(const CapturedChild::Environment& overrides)
    {
        // Inherited variables named in the overrides are left out before the overrides are added,
        // so an old value cannot hide the new one: with PATH=/bin inherited and PATH set to /opt,
        // only PATH=/opt is passed on.
        for (char** entry = environ; *entry != nullptr; ++entry) {
            const std::string_view text(*entry);
            const std::string_view name = text.substr(0, text.find('='));
            bool replaced = false;
            for (const auto& [key, value] : overrides)
                replaced = replaced || key == name;
            if (!replaced)
                m_texts.emplace_back(text);
        }
        for (const auto& [key, value] : overrides)
            m_texts.push_back(key + "=" + value);
        // Pointers are taken only once every text is in place, because a growing vector moves its
        // strings and would leave earlier pointers dangling. The null entry ends the block.
        for (std::string& text : m_texts)
            m_pointers.push_back(text.data());
        m_pointers.push_back(nullptr);
    }
    char** get() { return m_pointers.data(); }

private:
    std::vector<std::string> m_texts;
    std::vector<char*> m_pointers;
};

void close_fd(int& fd)
{
    if (fd >= 0)
        ::close(fd);
    // The -1 also makes a second close do nothing, which the destructor relies on.
    fd = -1;
}

// Appends what `fd` holds now; closes it at its end or on a read error.
void drain(int& fd, std::string& into)
{
    char buffer[16384];
    while (fd >= 0) {
        const ssize_t count = ::read(fd, buffer, sizeof buffer);
        if (count > 0) {
            into.append(buffer, static_cast<std::size_t>(count));
            continue;
        }
        if (count < 0 && errno == EINTR)
            continue;
        // The pipe is empty but its writing end is still open, so it stays open here for the next
        // round.
        if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return;
        close_fd(fd);
    }
}

} // namespace

std::expected<std::unique_ptr<CapturedChild>, std::string> CapturedChild::start(
    const std::filesystem::path& program, const std::vector<std::string>& args, const Environment& overrides)
{
    int out[2];
    int err[2];
    // Close-on-exec keeps these pipes out of other programs started meanwhile; a write end held
    // there would delay the end of the output.
    if (::pipe2(out, O_CLOEXEC) != 0)
        return std::unexpected(os_error_text(errno));
    if (::pipe2(err, O_CLOEXEC) != 0) {
        // The closes below may change errno, so it is saved first.
        const int error = errno;
        ::close(out[0]);
        ::close(out[1]);
        return std::unexpected(os_error_text(error));
    }
    EnvironmentBlock environment(overrides);
    SpawnSetup setup;
    setup.null_stream(0, O_RDONLY);
    setup.dup_stream(out[1], 1);
    setup.dup_stream(err[1], 2);
    // An engine reading a page works for this program alone: it must not run on for seconds after a
    // kill of the program.
    auto pid = setup.spawn_ending_with_parent(program.string(), args, environment.get());
    ::close(out[1]);
    ::close(err[1]);
    // The parent's write ends are closed by now, whatever the outcome: while one stayed open here,
    // the read ends would never reach their end.
    if (!pid) {
        ::close(out[0]);
        ::close(err[0]);
        return std::unexpected(pid.error());
    }
    ::fcntl(out[0], F_SETFL, O_NONBLOCK);
    ::fcntl(err[0], F_SETFL, O_NONBLOCK);
    return std::unique_ptr<CapturedChild>(new CapturedChild(static_cast<ProcessId>(*pid), out[0], err[0]));
}

CapturedChild::CapturedChild(ProcessId pid, int stdout_fd, int stderr_fd)
    : m_pid(pid)
    , m_stdout_fd(stdout_fd)
    , m_stderr_fd(stderr_fd)
{
}

CapturedChild::~CapturedChild()
{
    close_fd(m_stdout_fd);
    close_fd(m_stderr_fd);
    // The kill comes first because waiting for a child that still runs would block the destructor.
    // After an earlier wait() both calls do nothing.
    kill();
    static_cast<void>(wait());
}

bool CapturedChild::read_available()
{
    drain(m_stdout_fd, m_stdout);
    drain(m_stderr_fd, m_stderr);
    return output_ended();
}

ExitCode CapturedChild::wait()
{
    {
        std::lock_guard lock(m_reap_mutex);
        // A second wait gives -1 instead of waiting on a pid the system may have handed out again.
        if (m_reaped)
            return -1;
    }
    // Wait without reaping, so that a concurrent kill() still finds the pid ours (a zombie) and not
    // a stranger's that reused it.
    siginfo_t info{};
    while (::waitid(P_PID, static_cast<id_t>(m_pid), &info, WEXITED | WNOWAIT) != 0 && errno == EINTR) { }
    // Reaping and setting the flag happen under one lock, so kill() finds either a pid that is
    // still ours or the flag.
    std::lock_guard lock(m_reap_mutex);
    const auto status = wait_for_exit(m_pid);
    m_reaped = true;
    return status.value_or(-1);
}

void CapturedChild::kill()
{
    std::lock_guard lock(m_reap_mutex);
    if (!m_reaped)
        ::kill(static_cast<pid_t>(m_pid), SIGKILL);
}

void wait_for_output(std::span<CapturedChild* const> children)
{
    std::vector<pollfd> entries;
    for (const CapturedChild* child : children) {
        for (int fd : { child->m_stdout_fd, child->m_stderr_fd }) {
            if (fd >= 0)
                entries.push_back({ fd, POLLIN, 0 });
        }
    }
    // With no pipe left to watch, poll without a timeout would sleep forever.
    if (entries.empty())
        return;
    while (::poll(entries.data(), entries.size(), -1) < 0 && errno == EINTR) { }
}

} // namespace tolvane::platform
