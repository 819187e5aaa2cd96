#include "ingest/document_ocr.hpp"
#include "ingest/indexing_cancel_set.hpp"
#include "ingest/ingest_fixture.hpp"
#include "ingest/ocr_activity.hpp"
#include "ingest/pdf_extraction.hpp"
#include "platform/process.hpp"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <thread>

namespace tolvane {
namespace {

using test::FakeOcrEngine;
using test::pdf_fixture;

bool process_gone(int pid)
{
    return ::kill(pid, 0) != 0 && errno == ESRCH;
}

// Runs one whole-document OCR with four engine runs at once (unless told otherwise) and records its
// events.
class ParallelOcr : public ::testing::Test {
protected:
    void SetUp() override
    {
        auto runtime = ingest::resolve_ocr_runtime();
        ASSERT_TRUE(runtime) << runtime.error();
        m_runtime = *runtime;
        std::filesystem::copy_file(pdf_fixture("scan4.pdf"), m_path);
    }
    void TearDown() override { ingest::clear_indexing_cancel(m_path.string()); }

    std::expected<std::string, std::string> run(const ingest::ProgressSink& extra = {}, unsigned workers = 4)
    {
        const ingest::ProgressSink progress = [&](std::string_view event, std::uint32_t done, std::uint32_t total) {
            std::lock_guard lock(m_mutex);
            m_events.emplace_back(std::string(event), done, total);
            if (extra)
                extra(event, done, total);
        };
        return ingest::ocr_document(m_path.string(), m_runtime, progress, workers);
    }

    test::ScopedTempRoot m_temp;
    test::TempDir m_folder;
    std::filesystem::path m_path = m_folder.path() / "parallel.pdf";
    FakeOcrEngine m_engine;
    ingest::OcrRuntime m_runtime;
    std::mutex m_mutex;
    std::vector<std::tuple<std::string, std::uint32_t, std::uint32_t>> m_events;
};

TEST_F(ParallelOcr, PagesFinishingOutOfOrderComeBackInPageOrder)
{
    // The first page answers only after the last one has started, so all four run at once and the
    // first finishes last.
    m_engine.hold_until("tolvane_ocr_p0", "tolvane_ocr_p3.started");
    test::StderrLines captured;
    const auto answer = run();
    captured.take();
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_EQ(
        *answer, "text of tolvane_ocr_p0\ftext of tolvane_ocr_p1\ftext of tolvane_ocr_p2\ftext of tolvane_ocr_p3\f");
    using Event = std::tuple<std::string, std::uint32_t, std::uint32_t>;
    EXPECT_EQ(m_events,
        (std::vector<Event>{
            { "ocr-progress", 1, 4 }, { "ocr-progress", 2, 4 }, { "ocr-progress", 3, 4 }, { "ocr-progress", 4, 4 } }));
    EXPECT_EQ(m_engine.calls().size(), 4U);
    EXPECT_TRUE(m_temp.entries().empty());
}

TEST_F(ParallelOcr, ACancelEndsThePagesRunningAheadWithoutEvents)
{
    m_engine.hold_until("tolvane_ocr_p0", "go");
    for (const char* page : { "tolvane_ocr_p1", "tolvane_ocr_p2", "tolvane_ocr_p3" })
        m_engine.hold_until(page, "never");
    std::jthread canceller([&] {
        // The engines start in page order, but each may take its first steps a little later than the
        // one after it: all three must be running.
        for (const char* page : { "tolvane_ocr_p1", "tolvane_ocr_p2", "tolvane_ocr_p3" }) {
            if (!m_engine.wait_until_started(page))
                return;
        }
        ingest::cancel_indexing(m_path.string());
        m_engine.release("go");
    });
    test::StderrLines captured;
    const auto started = std::chrono::steady_clock::now();
    const auto answer = run();
    const auto lines = captured.take();
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error(), "indexing_cancelled");
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(15)) << "waited for pages ahead";
    using Event = std::tuple<std::string, std::uint32_t, std::uint32_t>;
    EXPECT_EQ(m_events, (std::vector<Event>{ { "ocr-progress", 1, 4 } }));
    EXPECT_NE(std::find(lines.begin(), lines.end(), "[Tolvane ocr] cancelled after page 1 — path=" + m_path.string()),
        lines.end());
    for (const char* page : { "tolvane_ocr_p1", "tolvane_ocr_p2", "tolvane_ocr_p3" })
        EXPECT_TRUE(process_gone(m_engine.started_pid(page))) << page;
    EXPECT_TRUE(m_temp.entries().empty());
}

TEST_F(ParallelOcr, AFailedPageAheadIsDecidedInPageOrder)
{
    // Page 2 has failed long before page 0 answers; its line and the pages before it still come first.
    m_engine.hold_until("tolvane_ocr_p0", "tolvane_ocr_p3.started");
    m_engine.set_failure("tolvane_ocr_p2", 7, "broken");
    std::vector<std::string> order;
    test::StderrLines captured;
    const auto answer = run(
        [&](std::string_view, std::uint32_t done, std::uint32_t) { order.push_back("event " + std::to_string(done)); });
    const auto lines = captured.take();
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_EQ(*answer, "text of tolvane_ocr_p0\ftext of tolvane_ocr_p1\f\ftext of tolvane_ocr_p3\f");
    EXPECT_NE(std::find(lines.begin(), lines.end(), "[Tolvane ocr] page 2 — tesseract non-zero exit 7, stderr: broken"),
        lines.end());
    EXPECT_EQ(order, (std::vector<std::string>{ "event 1", "event 2", "event 3", "event 4" }));
}

TEST_F(ParallelOcr, EnginesRunBelowTheWindowsPriority)
{
    // Every engine is held until each has been looked at, so all four are seen while they run.
    for (const char* page : { "tolvane_ocr_p0", "tolvane_ocr_p1", "tolvane_ocr_p2", "tolvane_ocr_p3" })
        m_engine.hold_until(page, "go");
    const int own = ::getpriority(PRIO_PROCESS, 0);
    std::vector<int> seen;
    std::jthread watcher([&] {
        for (const char* page : { "tolvane_ocr_p0", "tolvane_ocr_p1", "tolvane_ocr_p2", "tolvane_ocr_p3" }) {
            if (!m_engine.wait_until_started(page))
                break;
            const auto pid = static_cast<id_t>(m_engine.started_pid(page));
            // The priority is lowered just after the start, which may come after the engine's first steps.
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
            int niceness = ::getpriority(PRIO_PROCESS, pid);
            while (niceness == own && std::chrono::steady_clock::now() < deadline) {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
                niceness = ::getpriority(PRIO_PROCESS, pid);
            }
            seen.push_back(niceness);
        }
        m_engine.release("go");
    });
    const auto answer = run();
    watcher.join();
    ASSERT_TRUE(answer) << answer.error();
    // A run already nicer than the background level keeps its own.
    const int expected = std::max(own, platform::BACKGROUND_NICENESS);
    EXPECT_EQ(seen, std::vector<int>(4, expected));
}

// The same with a document whose second page takes long to render, between small scans.
class ParallelRendering : public ParallelOcr {
protected:
    void SetUp() override
    {
        ParallelOcr::SetUp();
        std::filesystem::copy_file(pdf_fixture("slow4.pdf"), m_path, std::filesystem::copy_options::overwrite_existing);
    }
};

TEST_F(ParallelRendering, APageRendersBesideASlowOneYetEverythingArrivesInPageOrder)
{
    // Page 2's image stays until page 1's engine has looked at the folder.
    m_engine.hold_until("tolvane_ocr_p2", "tolvane_ocr_p1.started");
    test::StderrLines captured;
    const auto answer = run({}, 2);
    captured.take();
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_EQ(
        *answer, "text of tolvane_ocr_p0\ftext of tolvane_ocr_p1\ftext of tolvane_ocr_p2\ftext of tolvane_ocr_p3\f");
    using Event = std::tuple<std::string, std::uint32_t, std::uint32_t>;
    EXPECT_EQ(m_events,
        (std::vector<Event>{
            { "ocr-progress", 1, 4 }, { "ocr-progress", 2, 4 }, { "ocr-progress", 3, 4 }, { "ocr-progress", 4, 4 } }));
    EXPECT_EQ(m_engine.calls().size(), 4U);
    // Page 2 was rendered while the slow page was, not after it: its image was already waiting when the
    // slow page's engine started.
    const auto beside = m_engine.folder_at_start("tolvane_ocr_p1");
    EXPECT_NE(std::find(beside.begin(), beside.end(), "tolvane_ocr_p2.png"), beside.end())
        << ::testing::PrintToString(beside);
    EXPECT_TRUE(m_temp.entries().empty());
}

TEST_F(ParallelRendering, ACancelStopsThePagesBeingRenderedBeforeTheirEnginesStart)
{
    test::StderrLines captured;
    const auto answer = run([&](std::string_view, std::uint32_t done, std::uint32_t) {
        if (done == 1)
            ingest::cancel_indexing(m_path.string());
    });
    const auto lines = captured.take();
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error(), "indexing_cancelled");
    using Event = std::tuple<std::string, std::uint32_t, std::uint32_t>;
    EXPECT_EQ(m_events, (std::vector<Event>{ { "ocr-progress", 1, 4 } }));
    EXPECT_NE(std::find(lines.begin(), lines.end(), "[Tolvane ocr] cancelled after page 1 — path=" + m_path.string()),
        lines.end());
    const auto calls = m_engine.calls();
    ASSERT_EQ(calls.size(), 1U) << "an engine started after the cancel";
    EXPECT_NE(calls[0].find("/tolvane_ocr_p0.png "), std::string::npos) << calls[0];
    EXPECT_TRUE(m_temp.entries().empty());
}

// Closing is final for the whole process (later OCR is refused); CTest runs every test in a process of
// its own.
TEST(OcrShutdown, ClosingTheWindowEndsRunningEnginesAndRemovesTheirImages)
{
    test::ScopedTempRoot temp;
    FakeOcrEngine engine;
    engine.hold_until("tolvane_ocr_p0", "never");
    auto runtime = ingest::resolve_ocr_runtime();
    ASSERT_TRUE(runtime) << runtime.error();
    std::jthread closer([&] {
        if (!engine.wait_until_started("tolvane_ocr_p0"))
            return;
        ingest::end_ocr_work();
    });
    test::StderrLines captured;
    const auto started = std::chrono::steady_clock::now();
    const auto answer = ingest::ocr_document(
        pdf_fixture("scan4.pdf").string(), *runtime, [](auto, auto, auto) {}, 1);
    captured.take();
    closer.join();
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(15));
    ASSERT_TRUE(engine.started("tolvane_ocr_p0"));
    EXPECT_TRUE(process_gone(engine.started_pid("tolvane_ocr_p0")));
    EXPECT_TRUE(temp.entries().empty());
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error(), "img_write_error: No such file or directory (os error 2)");
}

} // namespace
} // namespace tolvane
