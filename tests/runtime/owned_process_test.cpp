/*
 * Starts and stops a fake ollama program as a real process and checks who counts as its owner. A
 * start by this program leaves two traces, the record behind owned_ollama_process() and a marker
 * file holding the pid, and a stop acts on them. The tests usually start the server, pass its pid
 * to track(), and poll with eventually(), because a process needs time to answer and time to
 * vanish. The remaining checks cover which copy of the program is chosen and how exit codes and
 * system errors are reported.
 */
#include "runtime/runtime_fixture.hpp"
#include "support/call_harness.hpp"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace tolvane::ollama {
namespace {

using test::LoopbackServer;
using test::ScopedEnv;

class OwnedServer : public test::RuntimeFixture { };

TEST_F(OwnedServer, StartRecordsDigitsOnlyMarkerAndStopEndsServerWithItsChild)
{
    const auto started = start_ollama();
    ASSERT_TRUE(started) << started.error();
    EXPECT_EQ(*started, "Ollama started");
    ASSERT_TRUE(owned_ollama_process().owned);
    const auto pid = track(owned_ollama_process().pid);
    EXPECT_EQ(marker(), std::to_string(pid));
    EXPECT_TRUE(is_live_ollama_serve(pid));
    // Waits for an answer before listing the children, since a server that is still starting may
    // not have its child yet.
    ASSERT_TRUE(eventually(ollama_health_check));

    const auto children = platform::descendants_of(pid);
    ASSERT_EQ(children.size(), 1U);
    ASSERT_TRUE(stop_owned_ollama());
    EXPECT_TRUE(eventually([&] { return !is_alive(pid) && !is_alive(children[0]); }));
    EXPECT_EQ(marker(), std::nullopt);
    EXPECT_TRUE(eventually([] { return !ollama_health_check(); }));
}

TEST_F(OwnedServer, AlreadyRunningServerIsNeitherOwnedNorStopped)
{
    LoopbackServer server([](int fd, const std::string&) {
        LoopbackServer::write_all(fd, test::http_response(200, "OK", R"({"models":[]})"));
    });
    ScopedEnv address("TOLVANE_MODEL_SERVER", server.address());
    write_marker("777"); // left by something else; a stop that owns nothing must not touch it

    EXPECT_EQ(start_ollama(), "Ollama already running");
    EXPECT_FALSE(owned_ollama_process().owned);
    EXPECT_EQ(marker(), "777");
    // Owning nothing counts as success: the stop returns true and leaves alone a marker that it
    // did not write.
    EXPECT_TRUE(stop_owned_ollama());
    EXPECT_EQ(marker(), "777");
}

TEST_F(OwnedServer, StartedServerDoesNotKeepCallersPipesOpen)
{
    // An inheritable pipe, like the test runner's captured output: once we close our end, the reader
    // must see the end of the stream, which it would not if the server had inherited the write end.
    int fds[2];
    // Plain pipe() sets no close-on-exec flag, so both ends would pass into a new program unless
    // the start prevents it.
    ASSERT_EQ(::pipe(fds), 0);
    ASSERT_TRUE(start_ollama());
    const auto pid = track(owned_ollama_process().pid);
    ASSERT_TRUE(eventually(ollama_health_check));
    ::close(fds[1]);
    pollfd entry{ fds[0], POLLIN, 0 };
    // Bounds the wait to five seconds. If the server held the write end, a bare read would block
    // for as long as it ran. A hang-up is reported even though only POLLIN was asked for.
    ASSERT_EQ(::poll(&entry, 1, 5000), 1);
    char byte = 0;
    // Zero bytes means end of stream, so no process holds the write end any longer.
    EXPECT_EQ(::read(fds[0], &byte, 1), 0);
    ::close(fds[0]);

    // The server runs in a session of its own with every standard stream on /dev/null.
    EXPECT_EQ(::getsid(static_cast<pid_t>(pid)) == ::getsid(0), false);
    for (const int fd : { 0, 1, 2 }) {
        const auto link = std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/fd/" + std::to_string(fd));
        EXPECT_EQ(link, "/dev/null") << fd;
    }
}

TEST_F(OwnedServer, MissingProgramFailsWithTheSystemsText)
{
    test::TempDir empty;
    // With an empty folder as the whole PATH and no per-user copy in the home folder, neither
    // place has a program to start.
    ScopedEnv path("PATH", empty.path().string());
    EXPECT_EQ(start_ollama(), std::unexpected(std::string("Failed: No such file or directory (os error 2)")));
    EXPECT_FALSE(owned_ollama_process().owned);
    EXPECT_EQ(marker(), std::nullopt);
    EXPECT_FALSE(is_ollama_installed());
}

TEST_F(OwnedServer, PerUserCopyIsUsedOnlyWhenPathHasNone)
{
    const auto per_user = home() / ".local" / "bin" / "ollama";
    std::filesystem::create_directories(per_user.parent_path());
    std::filesystem::copy_file(std::filesystem::path(TOLVANE_FAKE_BIN_DIR) / "ollama", per_user);

    {
        // Found through PATH: the per-user copy is not the one started.
        ASSERT_TRUE(start_ollama());
        const auto pid = track(owned_ollama_process().pid);
        EXPECT_EQ(std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe"),
            std::filesystem::path(TOLVANE_FAKE_BIN_DIR) / "ollama");
        ASSERT_TRUE(stop_owned_ollama());
        // The old server must have stopped answering, or the second start would say "Ollama
        // already running" and start nothing.
        ASSERT_TRUE(eventually([] { return !ollama_health_check(); }));
    }
    test::TempDir empty;
    ScopedEnv path("PATH", empty.path().string());
    EXPECT_TRUE(is_ollama_installed());
    ASSERT_EQ(start_ollama(), "Ollama started");
    const auto pid = track(owned_ollama_process().pid);
    EXPECT_EQ(std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe"), per_user);
}

TEST_F(OwnedServer, InstalledOnlyWhenVersionExitsWithZero)
{
    // Finding the program is not enough: it has to run and exit with 0. The fake takes its exit
    // code from this variable.
    const std::vector<std::pair<std::string, bool>> cases = { { "0", true }, { "1", false }, { "3", false } };
    for (const auto& [code, expected] : cases) {
        ScopedEnv exit_code("FAKE_OLLAMA_VERSION_EXIT", code);
        EXPECT_EQ(is_ollama_installed(), expected) << code;
    }
}

TEST_F(OwnedServer, StopNeverKillsAPidThatIsNoLongerOllama)
{
    // The owned pid now belongs to another program of ours: the stop leaves it alone and still
    // deletes the marker.
    const auto other = platform::spawn_detached("sleep", { "30" });
    ASSERT_TRUE(other) << other.error();
    track(*other);
    // Sets by hand both traces that a real start leaves, so that the stop believes it owns this
    // pid and has to look at the process itself.
    record_owned_ollama(*other);
    write_runtime_pid(*other);
    EXPECT_TRUE(stop_owned_ollama());
    EXPECT_TRUE(is_alive(*other));
    EXPECT_EQ(marker(), std::nullopt);
}

TEST(ChildExit, KilledChildReportsSignalPlus128AndMissingProgramGivesSystemText)
{
    EXPECT_EQ(platform::run_and_wait("sh", { "-c", "exit 7" }), 7);
    // The shell kills itself with signal 9 and has no exit code of its own, so the result is 128 +
    // 9 = 137, apart from an ordinary code such as 7.
    EXPECT_EQ(platform::run_and_wait("sh", { "-c", "kill -9 $$" }), 128 + 9);
    EXPECT_EQ(platform::run_and_wait("no-such-program-here", {}),
        std::unexpected(std::string("No such file or directory (os error 2)")));
}

TEST_F(OwnedServer, CommandsAnswerThroughTheDispatcher)
{
    test::CallHarness harness;
    EXPECT_EQ(harness.call("check_ollama"), nlohmann::json(false));
    EXPECT_EQ(harness.call("is_ollama_installed"), nlohmann::json(true));
    EXPECT_EQ(harness.call("start_ollama"), nlohmann::json("Ollama started"));
    track(owned_ollama_process().pid);
    // The server needs a moment before it answers. The second start below depends on this wait,
    // because it recognises a running server by its answer.
    ASSERT_TRUE(eventually([&] { return harness.call("check_ollama") == nlohmann::json(true); }));
    EXPECT_EQ(harness.call("start_ollama"), nlohmann::json("Ollama already running"));
}

} // namespace
} // namespace tolvane::ollama
