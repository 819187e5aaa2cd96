/*
 * Checks the lock that keeps two instances out of one data folder, and the removal of leftover
 * temporary files. The main lock tests use real processes: a forked child takes the lock and
 * reports through a pipe, and another process tries the same folder while the first still lives. A
 * successful take returns no handle to release, so the lock lasts as long as its process and each
 * test works in a fresh folder.
 */
#include "platform/file_io.hpp"
#include "platform/instance_lock.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <grp.h>
#include <optional>
#include <string>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace tolvane::platform {
namespace {

namespace fs = std::filesystem;

TEST(InstanceLock, OneHolderPerFolderUntilItsProcessEndsAndChildProgramsNeverKeepIt)
{
    test::TempDir dir;
    const auto folder = dir.path() / "TolvaneLocal";

    // Carries the outcome letter and then the pid of the started program from the holder to this
    // process; the reads below must follow the same order.
    int pipe_fds[2];
    ASSERT_EQ(::pipe(pipe_fds), 0);
    const pid_t holder = ::fork();
    ASSERT_GE(holder, 0);
    if (holder == 0) {
        // Taken before the second fork, so the program starts out with the holder's descriptors
        // and only its exec can drop them.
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
    // Blocks until the holder has tried the lock, so the take in this process cannot come first.
    ASSERT_EQ(::read(pipe_fds[0], &taken, 1), 1);
    ASSERT_EQ(::read(pipe_fds[0], &program, sizeof program), static_cast<ssize_t>(sizeof program));
    ::close(pipe_fds[0]);
    EXPECT_EQ(taken, 'T');

    EXPECT_EQ(take_instance_lock(folder), InstanceLock::HeldElsewhere);
    // Until its exec the forked program shares the holder's descriptors; only after it may the
    // lock be checked for having been inherited.
    const auto comm = "/proc/" + std::to_string(program) + "/comm";
    // Waits at most 500 times 10 ms, about five seconds, for the process name to become sleep.
    for (int wait = 0; wait < 500 && read_small_file(comm) != std::optional<std::string>("sleep\n"); ++wait)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ::kill(holder, SIGKILL);
    ::waitpid(holder, nullptr, 0);

    // The holder is dead and reaped, so its own descriptors are closed. Only a descriptor
    // inherited by the still running sleep could keep the lock now.
    EXPECT_EQ(take_instance_lock(folder), InstanceLock::Taken) << "the holder's child program kept the lock";
    EXPECT_EQ(take_instance_lock(folder), InstanceLock::HeldElsewhere) << "a second take in one process must fail too";
    ::kill(program, SIGKILL);
    ::waitpid(program, nullptr, 0);
}

TEST(InstanceLock, AFolderThatCannotBeCreatedHoldsNothing)
{
    test::TempDir dir;
    // A regular file where a parent folder is needed makes creating the path fail, even for root.
    std::ofstream(dir.path() / "file") << "x";
    EXPECT_EQ(take_instance_lock(dir.path() / "file" / "TolvaneLocal"), InstanceLock::Unavailable);
}

char letter_of(InstanceLock lock)
{
    return lock == InstanceLock::Taken ? 'T' : lock == InstanceLock::HeldElsewhere ? 'H' : 'U';
}

// Takes the lock on `folder` in a process without the right to override file modes (as root: a child
// that runs as nobody), then once more in a second process while the first still holds it. The two
// outcomes as letters: T taken, H held elsewhere, U unavailable. None when the child cannot reach the
// folder at all.
std::optional<std::string> two_instances_without_override(const fs::path& folder)
{
    int pipe_fds[2];
    if (::pipe(pipe_fds) != 0)
        return std::nullopt;
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pipe_fds[0]);
        // Root ignores file modes, so it gives up its rights first. The groups go before the user
        // id, because after setuid the process may no longer change them.
        if (::geteuid() == 0 && (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0))
            ::_exit(2);
        // Leaves before any letter is written, which the parent sees as a short count and turns
        // into none.
        if (::access(folder.c_str(), X_OK) != 0)
            ::_exit(3);
        const char first = letter_of(take_instance_lock(folder));
        [[maybe_unused]] auto written = ::write(pipe_fds[1], &first, 1);
        // The first process waits for this one, so its lock is still held while the second take
        // runs.
        const pid_t second = ::fork();
        if (second == 0) {
            const char refused = letter_of(take_instance_lock(folder));
            written = ::write(pipe_fds[1], &refused, 1);
            ::_exit(0);
        }
        ::waitpid(second, nullptr, 0);
        ::_exit(0);
    }
    ::close(pipe_fds[1]);
    char takes[2] = {};
    const auto count = ::read(pipe_fds[0], takes, 1) + ::read(pipe_fds[0], takes + 1, 1);
    ::close(pipe_fds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    // A child that exits early closes its end of the pipe, so the reads give 0 bytes and the count
    // falls short of 2.
    if (count != static_cast<ssize_t>(sizeof takes))
        return std::nullopt;
    return std::string(takes, sizeof takes);
}

// Closing the descriptor does not remove the socket's entry from the folder, so something that
// open() refuses stays at the path.
void bind_socket(const fs::path& path)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // Strictly less, because strcpy also writes the terminating zero into the fixed array.
    ASSERT_LT(path.string().size(), sizeof address.sun_path);
    std::strcpy(address.sun_path, path.c_str());
    EXPECT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    ::close(fd);
}

// The lock file may be anything this user cannot open; the data folder itself is locked all the same,
// so a second instance never shares the folder.
TEST(InstanceLock, WhateverStandsAtTheLockFilesPathASecondInstanceIsKeptOut)
{
    struct Case {
        const char* name;
        std::function<void(const fs::path& lock)> make;
    };
    const auto file_of_mode = [](fs::perms mode) {
        // The mode is captured by value, since the returned function outlives this call.
        return [mode](const fs::path& lock) {
            std::ofstream(lock) << "";
            fs::permissions(lock, mode);
        };
    };
    // When the tests run as root these entries belong to root while the takes run as nobody, so
    // mode 0600 shuts them out. For an ordinary user the same file is the user's own.
    const std::vector<Case> cases = {
        { "nothing yet", [](const fs::path&) {} },
        { "a folder", [](const fs::path& lock) { fs::create_directory(lock); } },
        { "a file of mode 0444", file_of_mode(fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read) },
        { "a file of mode 0000", file_of_mode(fs::perms::none) },
        { "another user's file of mode 0600", file_of_mode(fs::perms::owner_read | fs::perms::owner_write) },
        { "a socket", [](const fs::path& lock) { bind_socket(lock); } },
        { "a named pipe", [](const fs::path& lock) { ASSERT_EQ(::mkfifo(lock.c_str(), 0600), 0); } },
        { "a link into a missing folder",
            [](const fs::path& lock) { fs::create_symlink(lock.parent_path() / "gone" / "instance.lock", lock); } },
    };
    for (const auto& c : cases) {
        test::TempDir dir;
        const auto folder = dir.path() / "TolvaneLocal";
        fs::create_directory(folder);
        // Mode 0755 on both levels lets a child that gave up root reach the folder but not write
        // in it. Even with nothing at the path, such a child cannot create the lock file.
        for (const auto& reachable : { dir.path(), folder })
            fs::permissions(reachable,
                fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec | fs::perms::others_read
                    | fs::perms::others_exec);
        c.make(folder / "instance.lock");
        const auto takes = two_instances_without_override(folder);
        if (!takes)
            GTEST_SKIP() << "a process without the right to override modes cannot reach " << folder;
        // T then H: the first process gets the lock whatever stands at the path, and the second is
        // refused while the first lives.
        EXPECT_EQ(*takes, "TH") << c.name;
    }
}

// An instance of an earlier version locks only the lock file; it keeps this one out, and the folder is
// not left locked by the refused take.
TEST(InstanceLock, AnEarlierInstanceHoldingOnlyTheLockFileKeepsThisOneOut)
{
    test::TempDir dir;
    const auto folder = dir.path() / "TolvaneLocal";
    fs::create_directory(folder);
    // A flock belongs to the open file description, so this descriptor conflicts with one opened
    // separately, even within the same process.
    const int earlier = ::open((folder / "instance.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(earlier, 0);
    ASSERT_EQ(::flock(earlier, LOCK_EX | LOCK_NB), 0);

    EXPECT_EQ(take_instance_lock(folder), InstanceLock::HeldElsewhere);
    ::close(earlier);
    EXPECT_EQ(take_instance_lock(folder), InstanceLock::Taken) << "the refused take kept the folder locked";
}

TEST(OwnTemporaries, OnlyFilesNamedAsOurTemporariesAreRemoved)
{
    test::TempDir dir;
    const std::vector<std::string> removed = { ".tolvane-0123456789abcdef.tmp", ".tolvane-ffffffffffffffff.tmp" };
    // The near misses each break one part of the pattern: a g among the hexadecimal digits, an
    // extra suffix, no leading dot, 15 digits instead of 16. The first and last names are
    // unrelated files.
    const std::vector<std::string> kept
        = { "quick_chats.json", ".tolvane-0123456789abcdeg.tmp", ".tolvane-0123456789abcdef.tmp.bak",
              "tolvane-0123456789abcdef.tmp", ".tolvane-0123456789abcde.tmp", "doc_index.db-journal" };
    for (const auto& name : removed)
        std::ofstream(dir.path() / name) << "partial";
    for (const auto& name : kept)
        std::ofstream(dir.path() / name) << "keep";
    // The name fits the pattern and the folder is empty, so a plain fs::remove would delete it.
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
