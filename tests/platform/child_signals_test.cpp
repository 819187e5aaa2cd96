#include "platform/captured_child.hpp"
#include "platform/process.hpp"
#include "platform/run_program.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <pthread.h>
#include <signal.h>

#include <chrono>
#include <cstdint>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

namespace tolvane::platform {
namespace {

namespace fs = std::filesystem;

// Makes the starting thread look like the program's own threads: SIGPIPE and SIGUSR1 ignored, and
// every signal blocked (an Asio worker's mask). Restores both when it leaves scope.
class HostileSignalState {
public:
    HostileSignalState()
    {
        struct sigaction ignore { };
        ignore.sa_handler = SIG_IGN;
        sigaction(SIGPIPE, &ignore, &m_old_pipe);
        sigaction(SIGUSR1, &ignore, &m_old_usr1);
        sigset_t all;
        sigfillset(&all);
        pthread_sigmask(SIG_SETMASK, &all, &m_old_mask);
    }
    ~HostileSignalState()
    {
        pthread_sigmask(SIG_SETMASK, &m_old_mask, nullptr);
        sigaction(SIGUSR1, &m_old_usr1, nullptr);
        sigaction(SIGPIPE, &m_old_pipe, nullptr);
    }
    HostileSignalState(const HostileSignalState&) = delete;
    HostileSignalState& operator=(const HostileSignalState&) = delete;

private:
    struct sigaction m_old_pipe { };
    struct sigaction m_old_usr1 { };
    sigset_t m_old_mask{};
};

// A script that copies the ignored and blocked signal sets of the program it runs (cat's own, from
// /proc/self) to standard output and, when given one, to a file.
fs::path write_reporter(const fs::path& folder)
{
    const fs::path path = folder / "report-signals";
    std::ofstream(path) << "#!/bin/sh\n"
                           "report=$(grep -E '^Sig(Ign|Blk):' /proc/self/status)\n"
                           "echo \"$report\"\n"
                           "if [ -n \"$1\" ]; then echo \"$report\" > \"$1.part\" && mv \"$1.part\" \"$1\"; fi\n";
    fs::permissions(path, fs::perms::owner_all);
    return path;
}

// The blocked and ignored sets a report shows, without the signals between 31 and SIGRTMIN: the C
// library keeps those for itself, and its posix_spawn leaves them ignored in every child it starts.
std::string usable_signal_sets(const std::string& report)
{
    std::uint64_t reserved = 0;
    for (int signal = 32; signal < SIGRTMIN; ++signal)
        reserved |= std::uint64_t{ 1 } << (signal - 1);
    std::istringstream lines(report);
    std::string result;
    for (std::string name, hex; lines >> name >> hex;)
        result += name + " " + std::to_string(std::stoull(hex, nullptr, 16) & ~reserved) + "\n";
    return result.empty() ? report : result;
}

std::string read_text(const fs::path& file)
{
    std::ostringstream text;
    text << std::ifstream(file).rdbuf();
    return text.str();
}

// The report file, once the child has written it (a detached child is not ours to wait for).
std::string await_report(const fs::path& file)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!fs::exists(file) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return read_text(file);
}

// Each starter, given the reporter and a file to write to, answers what the child reported.
struct Starter {
    const char* name;
    std::function<std::string(const fs::path& reporter, const fs::path& report)> run;
};

TEST(ChildSignals, EveryStarterGivesItsChildDefaultDispositionsAndAnEmptyMask)
{
    const std::vector<Starter> starters = {
        { "run_program",
            [](const fs::path& reporter, const fs::path&) {
                auto result = run_program(reporter, {});
                return result ? result->standard_output : result.error();
            } },
        { "run_and_wait",
            [](const fs::path& reporter, const fs::path& report) {
                auto code = run_and_wait(reporter.string(), { report.string() });
                return code ? read_text(report) : code.error();
            } },
        { "spawn_with_merged_output",
            [](const fs::path& reporter, const fs::path&) {
                auto child = spawn_with_merged_output(reporter.string(), {});
                if (!child)
                    return child.error();
                std::string text;
                char buffer[256];
                while (auto count = read_output(child->output_fd, buffer, sizeof buffer)) {
                    if (*count == 0)
                        break;
                    text.append(buffer, *count);
                }
                close_output(child->output_fd);
                static_cast<void>(wait_for_exit(child->pid));
                return text;
            } },
        { "CapturedChild",
            [](const fs::path& reporter, const fs::path&) {
                auto child = CapturedChild::start(reporter, {}, {});
                if (!child)
                    return child.error();
                CapturedChild* const children[] = { child->get() };
                while (!(*child)->read_available())
                    wait_for_output(children);
                static_cast<void>((*child)->wait());
                return (*child)->standard_output();
            } },
        { "spawn_detached",
            [](const fs::path& reporter, const fs::path& report) {
                auto pid = spawn_detached(reporter.string(), { report.string() });
                return pid ? await_report(report) : pid.error();
            } },
    };
    test::TempDir dir;
    const fs::path reporter = write_reporter(dir.path());
    for (const Starter& starter : starters) {
        std::string seen;
        {
            HostileSignalState hostile;
            seen = starter.run(reporter, dir.path() / (std::string(starter.name) + ".txt"));
        }
        EXPECT_EQ(usable_signal_sets(seen), "SigBlk: 0\nSigIgn: 0\n") << starter.name << " reported " << seen;
    }
}

} // namespace
} // namespace tolvane::platform
