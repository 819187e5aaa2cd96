#include "ingest/document_ocr.hpp"
#include "ingest/ingest_fixture.hpp"
#include "ingest/ocr_activity.hpp"
#include "platform/private_dir.hpp"
#include "platform/process.hpp"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

namespace tolvane {
namespace {

namespace fs = std::filesystem;

// The engine of a program killed while it reads a scan ends with it rather than reading on for a
// program that is gone. The folder of its page images stays behind; the next start removes it, and
// only what is provably such a folder of a program that is gone.
TEST(LeftoverOcrFolders, AProgramKilledDuringOcrTakesItsEngineAlongAndItsImageFolderGoesAtTheNextStart)
{
    test::ScopedTempRoot temp;
    test::FakeOcrEngine engine;
    engine.hold_until("tolvane_ocr_p0", "never");

    const pid_t program = ::fork();
    ASSERT_GE(program, 0);
    if (program == 0) {
        auto runtime = ingest::resolve_ocr_runtime();
        if (runtime)
            (void)ingest::ocr_document(
                test::pdf_fixture("scan4.pdf").string(), *runtime, [](auto, auto, auto) {}, 1);
        ::_exit(0);
    }
    const bool started = engine.wait_until_started("tolvane_ocr_p0");
    const auto killed = platform::read_process(static_cast<platform::ProcessId>(program));
    const auto engine_pid = static_cast<platform::ProcessId>(started ? engine.started_pid("tolvane_ocr_p0") : 0);
    const auto engine_process = platform::read_process(engine_pid);
    ::kill(program, SIGKILL);
    ::waitpid(program, nullptr, 0);
    const auto engine_runs = [&] {
        const auto now = platform::read_process(engine_pid);
        return now && engine_process && now->start_time == engine_process->start_time && platform::is_running(*now);
    };
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (engine_runs() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const bool engine_outlived = engine_runs();
    if (engine_outlived)
        ::kill(static_cast<pid_t>(engine_pid), SIGKILL);
    ASSERT_TRUE(started);
    ASSERT_TRUE(killed);
    ASSERT_TRUE(engine_process);
    EXPECT_FALSE(engine_outlived) << "the engine still ran 2 s after its program was killed";

    const auto left = temp.entries();
    ASSERT_EQ(left.size(), 1U);
    const fs::path leftover = left[0];
    EXPECT_TRUE(fs::exists(leftover / "tolvane_ocr_p0.png"));
    EXPECT_TRUE(leftover.filename().string().starts_with("tolvane-ocr-" + std::to_string(program) + "-")) << leftover;

    // A running program's folder, and names that are not the folders of a program that is gone.
    auto running = platform::PrivateDir::create_owned(ingest::OCR_FOLDER_KIND);
    ASSERT_TRUE(running) << running.error();
    const auto dead = std::to_string(program) + "-" + std::to_string(killed->start_time);
    const auto self = platform::read_process(static_cast<platform::ProcessId>(::getpid()));
    ASSERT_TRUE(self);
    const fs::path root = temp.path();
    // Our pid with another start time: the pid is now another program's (or was, before a reboot).
    const fs::path reused
        = root / ("tolvane-ocr-" + std::to_string(::getpid()) + "-" + std::to_string(self->start_time + 1) + "-Ab12Cd");
    fs::create_directory(reused);
    const std::vector<fs::path> kept_folders = { running->path(), root / ("tolvane-pull-" + dead + "-Ab12Cd"),
        root / "tolvane-Ab12Cd", root / ("tolvane-ocr-" + dead + "-Ab12C"), root / ("tolvane-ocr-x" + dead + "-Ab12Cd"),
        root / ("tolvane-ocr-" + dead + "-Ab12Cd-x"), root / "elsewhere" };
    for (const auto& folder : kept_folders)
        fs::create_directories(folder);
    const fs::path file = root / ("tolvane-ocr-" + dead + "-File01");
    std::ofstream(file) << "not a folder";
    const fs::path link = root / ("tolvane-ocr-" + dead + "-Link01");
    fs::create_directory_symlink(root / "elsewhere", link);
    std::ofstream(root / "elsewhere" / "keep.txt") << "keep";
    std::optional<fs::path> someone_elses;
    if (::geteuid() == 0) {
        someone_elses = root / ("tolvane-ocr-" + dead + "-Other1");
        fs::create_directory(*someone_elses);
        ASSERT_EQ(::chown(someone_elses->c_str(), 65534, 65534), 0);
    }

    ingest::remove_orphaned_ocr_folders();

    EXPECT_FALSE(fs::exists(leftover)) << "the killed program's images are still there";
    EXPECT_FALSE(fs::exists(reused));
    for (const auto& folder : kept_folders)
        EXPECT_TRUE(fs::is_directory(folder)) << folder;
    EXPECT_TRUE(fs::is_regular_file(file));
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_TRUE(fs::exists(root / "elsewhere" / "keep.txt"));
    if (someone_elses) {
        EXPECT_TRUE(fs::is_directory(*someone_elses)) << "another user's folder";
    }
}

} // namespace
} // namespace tolvane
