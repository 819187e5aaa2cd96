/*
 * Checks how a run deals with the marker file that an earlier run left behind. The marker's text
 * must parse as a pid, the pid must belong to a live ollama serve, and that server must be
 * healthy; the outcome depends on which step fails. Each recovery test writes a marker, calls
 * recover(), and then compares three things: the exact text on standard error, the marker and the
 * recorded owner. The parser is also tested alone, with a table of texts.
 */
#include "runtime/ollama/recovery.hpp"
#include "runtime/runtime_fixture.hpp"

#include <fmt/format.h>

namespace tolvane::ollama {
namespace {

using test::ScopedEnv;

class Recovery : public test::RuntimeFixture {
protected:
    // Runs the recovery and answers what it wrote to standard error.
    std::string recover()
    {
        ::testing::internal::CaptureStderr();
        // Only this call runs under the capture, so output from the set-up cannot get into the
        // text that the tests compare exactly.
        recover_owned_ollama();
        return ::testing::internal::GetCapturedStderr();
    }

    // A script for the fake server under which "/api/tags" answers 500.
    std::string failing_tags_script()
    {
        const auto file = home() / "failing-tags.json";
        // The temporary stream is closed at the end of the statement, so the script is complete
        // before a server reads it.
        std::ofstream(file) << R"({"replies":[{"method":"GET","path":"/api/tags","status":500,)"
                            << R"("body":{"error":"internal"}}]})";
        return file.string();
    }

    // Starts a server that nobody owns, as an earlier run would have left it.
    platform::ProcessId leftover_server()
    {
        const auto pid = spawn_ollama_serve();
        EXPECT_TRUE(pid) << pid.error();
        track(*pid);
        // The quick check accepts any answer, so this wait also ends for a server whose tags
        // request gives 500, which the full check calls unhealthy.
        EXPECT_TRUE(eventually(ollama_health_check));
        return *pid;
    }
};

TEST(RuntimePidText, ReadsOnlyUnsignedDecimalWithinRange)
{
    // Space around the number, one plus sign and leading zeros are accepted. The largest value is
    // 4294967295, the top of 32 bits, and one more gives nothing. Zero is a parsed value, distinct
    // from no value, and recovery treats the two differently.
    const std::vector<std::pair<std::string, std::optional<std::uint32_t>>> cases = {
        { " +4242\r\n", 4242 },
        { "12345", 12345 },
        { "007", 7 },
        { "4294967295", 4294967295U },
        { "4294967296", std::nullopt },
        { "-5", std::nullopt },
        { "+", std::nullopt },
        { "", std::nullopt },
        { " \t\n", std::nullopt },
        { "12 34", std::nullopt },
        { "0x10", std::nullopt },
        { "++1", std::nullopt },
        { "abc", std::nullopt },
        { "0", 0 },
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(parse_runtime_pid(text), expected) << '"' << text << '"';
}

TEST_F(Recovery, MarkerThatIsNotAPidStaysAndNothingIsWritten)
{
    // Text that does not parse is left exactly as it was, since it may not be ours. That includes
    // an empty file and one of 5,000 digits.
    for (const std::string& text :
        std::vector<std::string>{ "-5", "abc", "4294967296", "", "+", "1 2", std::string(5000, '1') }) {
        write_marker(text);
        EXPECT_EQ(recover(), "") << text;
        EXPECT_EQ(marker(), text);
        EXPECT_FALSE(owned_ollama_process().owned);
    }
}

TEST_F(Recovery, ZeroMarkerIsDeletedSilently)
{
    // Zero parses, so the marker is cleared, unlike the unreadable texts above; but it names no
    // process, so there is nothing to report.
    write_marker("0");
    EXPECT_EQ(recover(), "");
    EXPECT_EQ(marker(), std::nullopt);
}

TEST_F(Recovery, PidThatIsNoLiveOllamaIsForgottenAndNeverKilled)
{
    // A marker whose pid now belongs to another program (here a sleeping process of ours), and one
    // whose pid no longer exists at all (beyond the kernel's largest pid).
    const auto other = platform::spawn_detached("sleep", { "30" });
    ASSERT_TRUE(other);
    track(*other);
    // The first text also shows that a marker with a plus sign and line ending is understood; the
    // message prints the bare number parsed from it.
    for (const std::string& text : { " +" + std::to_string(*other) + "\r\n", std::string("4194305") }) {
        write_marker(text);
        const auto pid = parse_runtime_pid(text);
        EXPECT_EQ(recover(),
            fmt::format("[Tolvane runtime] cleared stale owned-pid marker (pid {} not an active "
                        "ollama.exe)\n",
                *pid));
        EXPECT_EQ(marker(), std::nullopt);
        EXPECT_FALSE(owned_ollama_process().owned);
    }
    EXPECT_TRUE(is_alive(*other));
}

TEST_F(Recovery, HealthyLeftoverIsAdoptedAndStoppedAtClose)
{
    const auto pid = leftover_server();
    write_marker(std::to_string(pid));
    EXPECT_EQ(recover(), fmt::format("[Tolvane runtime] re-adopted owned Ollama from prior session (pid {})\n", pid));
    EXPECT_TRUE(owned_ollama_process().owned);
    EXPECT_EQ(owned_ollama_process().pid, pid);
    EXPECT_EQ(marker(), std::to_string(pid));

    // An adopted server must be stoppable just like one started in this run, although this run did
    // not spawn it.
    ASSERT_TRUE(stop_owned_ollama());
    EXPECT_TRUE(eventually([&] { return !is_alive(pid); }));
    EXPECT_EQ(marker(), std::nullopt);
}

TEST_F(Recovery, UnhealthyLeftoverIsKilledAndReplaced)
{
    platform::ProcessId old_pid = 0;
    {
        // Set only while the old server is spawned. A process keeps the environment it was started
        // with, so the old one goes on failing while the replacement, spawned after this scope,
        // can be healthy.
        ScopedEnv failing("FAKE_OLLAMA_SERVER_SCRIPT", failing_tags_script());
        old_pid = leftover_server();
    }
    // Collected before the recovery: once the parent is dead its children are no longer found
    // beneath it.
    const auto old_child = platform::descendants_of(old_pid);
    write_marker(std::to_string(old_pid));

    EXPECT_EQ(recover(),
        fmt::format("[Tolvane runtime] restarting stale owned Ollama (pid {} alive but unhealthy)\n"
                    "[Tolvane runtime] spawned replacement ollama serve after stale-owned recovery\n",
            old_pid));
    // Checked without polling, because recovery must have finished the kill by the time it
    // returns.
    EXPECT_FALSE(is_alive(old_pid));
    for (const auto child : old_child)
        EXPECT_FALSE(is_alive(child));
    ASSERT_TRUE(owned_ollama_process().owned);
    const auto new_pid = track(owned_ollama_process().pid);
    EXPECT_NE(new_pid, old_pid);
    EXPECT_EQ(marker(), std::to_string(new_pid));
    EXPECT_TRUE(eventually(ollama_full_health_check));
}

TEST_F(Recovery, FailedReplacementIsReportedAndLeavesNothingOwned)
{
    platform::ProcessId old_pid = 0;
    {
        ScopedEnv failing("FAKE_OLLAMA_SERVER_SCRIPT", failing_tags_script());
        old_pid = leftover_server();
    }
    write_marker(std::to_string(old_pid));
    // The program vanished since: the replacement cannot start.
    test::TempDir empty;
    // Set only after the leftover has started, which itself needed the program on PATH.
    ScopedEnv path("PATH", empty.path().string());
    EXPECT_EQ(recover(),
        fmt::format("[Tolvane runtime] restarting stale owned Ollama (pid {} alive but unhealthy)\n"
                    "[Tolvane runtime] could not spawn replacement ollama serve: Failed: No such file "
                    "or directory (os error 2)\n",
            old_pid));
    EXPECT_FALSE(owned_ollama_process().owned);
    // The old pid's marker must go even though no new pid takes its place, or the next run would
    // look for a server that was already given up.
    EXPECT_EQ(marker(), std::nullopt);
}

} // namespace
} // namespace tolvane::ollama
