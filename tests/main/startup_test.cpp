#include "main/startup.hpp"

#include <gtest/gtest.h>

#include <pthread.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace tolvane {
namespace {

struct Recorder {
    std::vector<std::string> lines;
    std::vector<std::string> calls;
    // The sink holds a pointer to this Recorder, which must therefore stay in place and outlive
    // every use of the sink.
    LineSink sink()
    {
        return [this](std::string_view line) { lines.emplace_back(line); };
    }
};

// The outcomes are copied into the steps, but the recorder is captured by reference and must
// outlive them. The two shutdown steps stay unset.
StartupSteps recording_steps(
    Recorder& recorder, std::expected<void, std::string> opened, std::expected<std::uint64_t, std::string> expired)
{
    StartupSteps steps;
    steps.open_doc_index = [&recorder, opened] {
        recorder.calls.push_back("open");
        return opened;
    };
    steps.expire_unused_documents = [&recorder, expired](unsigned days) {
        recorder.calls.push_back("expire " + std::to_string(days));
        return expired;
    };
    steps.recover_owned_ollama = [&recorder] { recorder.calls.push_back("recover"); };
    return steps;
}

TEST(PrepareBeforeWindow, WritesOneLinePerOutcomeAndAlwaysRunsEveryStep)
{
    using Lines = std::vector<std::string>;
    // A successful opening writes no line, while expiry reports even a count of zero. In the last
    // case both steps fail, and recovery must still run.
    const struct {
        std::expected<void, std::string> opened;
        std::expected<std::uint64_t, std::string> expired;
        Lines lines;
    } cases[] = {
        { {}, 0u, { "[Tolvane cache] expiry: no stale entries" } },
        { {}, 1u, { "[Tolvane cache] expiry: removed 1 stale document cache entry/entries (>30 days unused)" } },
        { {}, 12u, { "[Tolvane cache] expiry: removed 12 stale document cache entry/entries (>30 days unused)" } },
        { std::unexpected("unable to open database file"), std::unexpected("no such table: documents"),
            { "[Tolvane db] init failed: unable to open database file",
                "[Tolvane cache] expiry failed: no such table: documents" } },
    };
    for (const auto& c : cases) {
        Recorder recorder;
        prepare_before_window(recording_steps(recorder, c.opened, c.expired), recorder.sink());
        EXPECT_EQ(recorder.lines, c.lines);
        EXPECT_EQ(recorder.calls, (Lines{ "open", "expire 30", "recover" }));
    }
}

// Without an expiry step there must not even be a "no stale entries" line, since nothing was
// looked at.
TEST(PrepareBeforeWindow, StepsNotWiredAreSkippedWithoutALine)
{
    Recorder recorder;
    prepare_before_window(StartupSteps{}, recorder.sink());
    EXPECT_TRUE(recorder.lines.empty());
}

TEST(CloseListener, OnlyTheCloseRequestStopsTheModelServerAndOcrWorkAndErrorsAreIgnored)
{
    Recorder recorder;
    StartupSteps steps;
    int stops = 0;
    int ocr_ends = 0;
    steps.stop_owned_ollama = [&]() -> std::expected<void, std::string> {
        ++stops;
        // This error must neither keep end_ocr_work from running nor add a log line.
        return std::unexpected("kill failed");
    };
    steps.end_ocr_work = [&] { ++ocr_ends; };
    stop_ollama_on_close_requested(steps, shell::WindowEvent::Destroyed, recorder.sink());
    EXPECT_EQ(stops, 0);
    EXPECT_EQ(ocr_ends, 0);
    stop_ollama_on_close_requested(steps, shell::WindowEvent::CloseRequested, recorder.sink());
    EXPECT_EQ(stops, 1);
    EXPECT_EQ(ocr_ends, 1);
    // The log is compared after both events, so this also shows that Destroyed wrote nothing.
    EXPECT_EQ(recorder.lines, std::vector<std::string>{ "[Tolvane] close requested" });
}

TEST(ContextThread, RunsOnAStackOfAtLeastEightMebibytes)
{
    std::size_t stack = 0;
    const auto ran = run_on_context_thread([&] {
        pthread_attr_t attributes;
        // The size is read from the running thread itself. A failed ASSERT leaves just the lambda,
        // but stack then stays 0 and the size check below fails.
        ASSERT_EQ(pthread_getattr_np(pthread_self(), &attributes), 0);
        pthread_attr_getstacksize(&attributes, &stack);
        pthread_attr_destroy(&attributes);
    });
    ASSERT_TRUE(ran);
    EXPECT_GE(stack, 8u * 1024 * 1024);
}

// The context is built first and its value handed to the run function. Success gives 0; an error
// from the run function or an exception while building the context gives 101 and one line with the
// reason.
TEST(StartApplication, ExitCodesFollowHowFarStartUpGot)
{
    Recorder recorder;
    int built = 0;
    const std::function<int()> context = [] { return 7; };
    const std::function<std::expected<void, std::string>(int)> run_ok = [&](int value) {
        built = value;
        return std::expected<void, std::string>{};
    };
    EXPECT_EQ(start_application(context, run_ok, recorder.sink()), 0);
    EXPECT_EQ(built, 7);
    EXPECT_TRUE(recorder.lines.empty());

    const std::function<std::expected<void, std::string>(int)> run_fails
        = [](int) -> std::expected<void, std::string> { return std::unexpected("cannot open the display"); };
    EXPECT_EQ(start_application(context, run_fails, recorder.sink()), 101);
    EXPECT_EQ(recorder.lines.back(), "error building: cannot open the display");

    // The first run left 7 here; after the reset, a 0 at the end proves that the run function was
    // not called without a context.
    built = 0;
    const std::function<int()> panics = []() -> int { throw std::runtime_error("invalid version: x"); };
    EXPECT_EQ(start_application(panics, run_ok, recorder.sink()), 101);
    EXPECT_EQ(built, 0);
    EXPECT_EQ(recorder.lines.back(),
        "[Tolvane] the generated application context panicked during its creation: invalid version: x");
}

} // namespace
} // namespace tolvane
