#include "platform/file_io.hpp"
#include "platform/instance_lock.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <sys/wait.h>
#include <unistd.h>

namespace tolvane::platform {
namespace {

namespace fs = std::filesystem;

TEST(InstanceLock, OneHolderPerFolderUntilItsProcessEndsAndChildProgramsNeverKeepIt)
{
    test::TempDir dir;
    const auto folder = dir.path() / "TolvaneLocal";

    int pipe_fds[2];
    ASSERT_EQ(::pipe(pipe_fds), 0);
    const pid_t holder = ::fork();
    ASSERT_GE(holder, 0);
    if (holder == 0) {
        const char taken = take_instance_lock(folder) == InstanceLock::Taken ? 'T' : 'F';
        // A program started by the holder outlives it; it must not inherit the lock.
        const pid_t program = ::fork();
        if (program == 0) {
            ::execlp("sleep", "sleep", "30", nullptr);
            ::_exit(127);
        }
        [[maybe_unused]] auto written = ::write(pipe_fds[1], &taken, 1);
        written = ::write(pipe_fds[1], &program, sizeof program);
        ::pause();
        ::_exit(0);
    }
    ::close(pipe_fds[1]);
    char taken = 0;
    pid_t program = -1;
    ASSERT_EQ(::read(pipe_fds[0], &taken, 1), 1);
    ASSERT_EQ(::read(pipe_fds[0], &program, sizeof program), static_cast<ssize_t>(sizeof program));
    ::close(pipe_fds[0]);
    EXPECT_EQ(taken, 'T');

    EXPECT_EQ(take_instance_lock(folder), InstanceLock::HeldElsewhere);
    ::kill(holder, SIGKILL);
    ::waitpid(holder, nullptr, 0);

    EXPECT_EQ(take_instance_lock(folder), InstanceLock::Taken) << "the holder's child program kept the lock";
    EXPECT_EQ(take_instance_lock(folder), InstanceLock::HeldElsewhere) << "a second take in one process must fail too";
    ::kill(program, SIGKILL);
    ::waitpid(program, nullptr, 0);
}

TEST(InstanceLock, AFolderThatCannotBeCreatedHoldsNothing)
{
    test::TempDir dir;
    std::ofstream(dir.path() / "file") << "x";
    EXPECT_EQ(take_instance_lock(dir.path() / "file" / "TolvaneLocal"), InstanceLock::Unavailable);
}

TEST(OwnTemporaries, OnlyFilesNamedAsOurTemporariesAreRemoved)
{
    test::TempDir dir;
    const std::vector<std::string> removed = { ".tolvane-0123456789abcdef.tmp", ".tolvane-ffffffffffffffff.tmp" };
    const std::vector<std::string> kept = { "quick_chats.json", ".tolvane-0123456789abcdeg.tmp",
        ".tolvane-0123456789abcdef.tmp.bak", "tolvane-0123456789abcdef.tmp", ".tolvane-0123456789abcde.tmp",
        "doc_index.db-journal" };
    for (const auto& name : removed)
        std::ofstream(dir.path() / name) << "partial";
    for (const auto& name : kept)
        std::ofstream(dir.path() / name) << "keep";
    fs::create_directory(dir.path() / ".tolvane-aaaaaaaaaaaaaaaa.tmp");

    remove_own_temporaries(dir.path());

    for (const auto& name : removed)
        EXPECT_FALSE(fs::exists(dir.path() / name)) << name;
    for (const auto& name : kept)
        EXPECT_TRUE(fs::exists(dir.path() / name)) << name;
    EXPECT_TRUE(fs::is_directory(dir.path() / ".tolvane-aaaaaaaaaaaaaaaa.tmp")) << "folders are not ours";
}

} // namespace
} // namespace tolvane::platform
