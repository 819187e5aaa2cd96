#include "chat/export_files.hpp"
#include "platform/file_io.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

namespace tolvane::chat {
namespace {

namespace fs = std::filesystem;

std::string read_file(const fs::path& path)
{
    std::ifstream file(path, std::ios::binary);
    return { std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>() };
}

// Makes the file look unchanged for longer than a temporary can still be in its writer's hands.
void age(const fs::path& file)
{
    fs::last_write_time(file, fs::last_write_time(file) - platform::STALE_TEMPORARY_AGE - std::chrono::seconds(5));
}

// A writer that holds its temporary file's lock, as an export does while it writes: a process that
// writes 4 MB into `file` and then waits to be killed. Answers its pid once the bytes are written.
pid_t start_writer(const fs::path& file)
{
    int ready[2];
    if (::pipe(ready) != 0)
        return -1;
    const pid_t writer = ::fork();
    if (writer == 0) {
        const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd < 0 || ::flock(fd, LOCK_EX) != 0)
            ::_exit(1);
        const std::string bytes(4 << 20, 'p');
        [[maybe_unused]] auto written = ::write(fd, bytes.data(), bytes.size());
        written = ::write(ready[1], "w", 1);
        ::pause();
        ::_exit(0);
    }
    ::close(ready[1]);
    char signal = 0;
    const bool wrote = ::read(ready[0], &signal, 1) == 1;
    ::close(ready[0]);
    return wrote ? writer : -1;
}

TEST(ExportTemporaries, AnExportClearsTheTemporaryOfAKilledExportBesideItsTargetAndNothingElse)
{
    test::TempDir dir;
    const fs::path folder = dir.path() / "Exports";
    const fs::path other = dir.path() / "Other";
    fs::create_directories(folder);
    fs::create_directories(other);
    const fs::path target = folder / "report.pdf";
    std::ofstream(target) << "old export";

    // An export over the existing file killed half-way: its writer is gone, its temporary stays.
    const fs::path killed = folder / ".tolvane-00000000000000aa.tmp";
    const pid_t writer = start_writer(killed);
    ASSERT_GT(writer, 0);
    ::kill(writer, SIGKILL);
    ::waitpid(writer, nullptr, 0);
    age(killed);

    // A writer still at work (its lock held), however long ago it last wrote.
    const fs::path running = folder / ".tolvane-00000000000000bb.tmp";
    const pid_t live = start_writer(running);
    ASSERT_GT(live, 0);
    age(running);

    std::vector<fs::path> kept = { running, folder / ".tolvane-00000000000000DD.tmp",
        folder / ".tolvane-00000000000000e.tmp", folder / "x.tolvane-00000000000000ff.tmp",
        folder / ".tolvane-00000000000000ff.tmp.bak", other / ".tolvane-0000000000000011.tmp" };
    for (const auto& file : kept) {
        if (!fs::exists(file))
            std::ofstream(file) << "keep";
        age(file);
    }
    // Left over but younger than a writer may take to lock its new file.
    const fs::path young = folder / ".tolvane-00000000000000cc.tmp";
    std::ofstream(young) << "young";
    kept.push_back(young);
    const fs::path folder_named = folder / ".tolvane-0000000000000022.tmp";
    fs::create_directory(folder_named);
    const fs::path outside = other / "target-of-link";
    std::ofstream(outside) << "keep";
    age(outside);
    const fs::path link = folder / ".tolvane-0000000000000033.tmp";
    fs::create_symlink(outside, link);
    if (::geteuid() == 0) {
        const fs::path someone_elses = folder / ".tolvane-0000000000000044.tmp";
        std::ofstream(someone_elses) << "keep";
        ASSERT_EQ(::chown(someone_elses.c_str(), 65534, 65534), 0);
        age(someone_elses);
        kept.push_back(someone_elses);
    }

    const std::string bytes = "new export";
    ASSERT_TRUE(
        write_binary_file(target, std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size())));

    EXPECT_EQ(read_file(target), "new export");
    EXPECT_FALSE(fs::exists(killed)) << "the killed export's temporary is still there";
    for (const auto& file : kept)
        EXPECT_TRUE(fs::is_regular_file(file)) << file;
    EXPECT_TRUE(fs::is_directory(folder_named));
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_TRUE(fs::exists(outside));
    ::kill(live, SIGKILL);
    ::waitpid(live, nullptr, 0);
}

} // namespace
} // namespace tolvane::chat
