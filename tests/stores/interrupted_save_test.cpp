#include "platform/file_io.hpp"
#include "save_loop_contents.hpp"
#include "support/call_harness.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <random>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <vector>
#include <unistd.h>

extern char** environ;

namespace tolvane {
namespace {

// Starts the save-loop helper and waits (at most ten seconds) until its first save is done.
pid_t start_save_loop()
{
    int pipe_fds[2];
    if (::pipe2(pipe_fds, O_CLOEXEC) != 0)
        return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDOUT_FILENO);
    char path[] = STORE_SAVE_LOOP_PATH;
    char* argv[] = { path, nullptr };
    pid_t pid = -1;
    const int spawned = ::posix_spawn(&pid, path, &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipe_fds[1]);
    if (spawned != 0) {
        ::close(pipe_fds[0]);
        return -1;
    }
    pollfd ready{ pipe_fds[0], POLLIN, 0 };
    char byte = 0;
    const bool started = ::poll(&ready, 1, 10'000) == 1 && ::read(pipe_fds[0], &byte, 1) == 1;
    ::close(pipe_fds[0]);
    if (!started) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        return -1;
    }
    return pid;
}

TEST(InterruptedSave, KillAtAnyMomentLeavesTheOldOrTheNewTextNeverABrokenFile)
{
    test::ScopedDataHome home;
    const std::string texts[] = { test::save_loop_text(0), test::save_loop_text(1) };
    std::mt19937 random(std::random_device{}());
    std::uniform_int_distribution<int> delay_us(0, 20'000);
    test::CallHarness harness;
    for (int iteration = 0; iteration < 200; ++iteration) {
        const pid_t pid = start_save_loop();
        ASSERT_GT(pid, 0) << "the save loop did not start";
        // The random pause only picks the moment of the kill; nothing waits on it for correctness.
        std::this_thread::sleep_for(std::chrono::microseconds(delay_us(random)));
        ::kill(pid, SIGKILL);
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the save loop stopped by itself at iteration " << iteration;

        auto loaded = harness.call("load_chats");
        ASSERT_TRUE(loaded) << loaded.error();
        const std::string text = loaded->get<std::string>();
        ASSERT_TRUE(text == texts[0] || text == texts[1])
            << "iteration " << iteration << ": broken file of " << text.size() << " bytes";
    }
    std::size_t set_aside = 0;
    for (const auto& entry : std::filesystem::directory_iterator(home.data_dir()))
        set_aside += entry.path().filename().string().find(".unreadable-") != std::string::npos;
    EXPECT_EQ(set_aside, 0U) << "a complete store must never be taken for an unusable one";

    // What the killed saves left behind is removed at the next start, and only that.
    platform::remove_own_temporaries(home.data_dir());
    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(home.data_dir()))
        left.push_back(entry.path().filename().string());
    EXPECT_EQ(left, std::vector<std::string>{ "quick_chats.json" });
}

} // namespace
} // namespace tolvane
