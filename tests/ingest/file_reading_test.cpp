/*
 * Runs commands that take a file path, above all get_file_meta, read_text_file and
 * extract_pdf_text, and compares sizes, times, texts and exact error messages. The fixture's
 * helpers make a file, pipe, socket or link in a temporary folder and return its path, which a
 * test passes on to a command. The later tests turn to inputs that could mislead or block a
 * reader: paths holding a NUL, pipes and devices, a link repointed between calls, and files above
 * the size limit.
 */
#include "ingest/ingest_fixture.hpp"
#include "support/call_harness.hpp"
#include "support/temp_dir.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <memory>
#include <vector>

namespace tolvane {
namespace {

class FileReading : public ::testing::Test {
protected:
    std::string write(const std::string& name, const std::string& bytes)
    {
        const auto file = m_folder.path() / name;
        // The temporary stream closes at the end of this statement, so the bytes are in the file
        // before the path is used; an existing file of that name is replaced.
        std::ofstream(file, std::ios::binary) << bytes;
        return file.string();
    }
    void set_modified(const std::string& path, time_t seconds, long nanoseconds)
    {
        // The first entry is the access time and the second the modification time.
        const struct timespec times[2] = { { seconds, nanoseconds }, { seconds, nanoseconds } };
        ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    }
    CommandResult meta(const std::string& path) { return m_harness.call("get_file_meta", { { "path", path } }); }
    CommandResult read(const std::string& path) { return m_harness.call("read_text_file", { { "path", path } }); }
    CommandResult extract(const std::string& path) { return m_harness.call("extract_pdf_text", { { "path", path } }); }
    std::string fifo(const std::string& name)
    {
        const auto file = m_folder.path() / name;
        // Nothing here opens the pipe for writing, so a plain blocking open for reading would wait
        // without end.
        EXPECT_EQ(::mkfifo(file.c_str(), 0600), 0);
        return file.string();
    }
    std::string socket(const std::string& name)
    {
        const auto file = m_folder.path() / name;
        // The leading :: is needed because this method hides the system call of the same name.
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        EXPECT_GE(fd, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // A longer path would be cut by strncpy and the socket bound under another name; strictly
        // less leaves room for the closing NUL.
        EXPECT_LT(file.string().size(), sizeof address.sun_path);
        std::strncpy(address.sun_path, file.c_str(), sizeof address.sun_path - 1);
        // bind creates the socket's file, which stays after the descriptor is closed, so the
        // returned path still names a socket.
        EXPECT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
        ::close(fd);
        return file.string();
    }
    std::string link(const std::string& name, const std::string& target)
    {
        const auto file = m_folder.path() / name;
        // create_symlink fails if the name is taken, so an old link goes first; remove deletes the
        // link itself and not its target. This lets a test repoint a name.
        std::filesystem::remove(file);
        std::filesystem::create_symlink(target, file);
        return file.string();
    }
    // A file of `size` zero bytes (valid UTF-8) that takes no room on the disk.
    std::string sparse(const std::string& name, off_t size)
    {
        const auto file = m_folder.path() / name;
        const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        EXPECT_GE(fd, 0);
        EXPECT_EQ(::ftruncate(fd, size), 0);
        ::close(fd);
        return file.string();
    }

    test::TempDir m_folder;
    test::CallHarness m_harness;
};

TEST_F(FileReading, MetaGivesSizeAndModificationTimeCutToWholeMilliseconds)
{
    struct Case {
        time_t seconds;
        long nanoseconds;
        std::uint64_t expected_ms;
    };
    const std::string path = write("sized.txt", std::string(1234, 'x'));
    // Times are cut, not rounded: 1 s and 999,900,000 ns is 1999.9 ms and gives 1999. A time
    // before 1970, here -5 s, gives 0.
    for (const Case& c : { Case{ 1, 999'900'000, 1999 }, Case{ 1'700'000'000, 123'999'999, 1'700'000'000'123 },
             Case{ -5, 0, 0 }, Case{ 0, 0, 0 } }) {
        set_modified(path, c.seconds, c.nanoseconds);
        const auto answer = meta(path);
        ASSERT_TRUE(answer) << answer.error();
        EXPECT_EQ(*answer, (nlohmann::json{ { "size_bytes", 1234 }, { "modified_ms", c.expected_ms } })) << c.seconds;
    }
}

TEST_F(FileReading, MetaFollowsLinksAnswersForFoldersAndFailsWithTheSystemTextWhenMissing)
{
    const std::string target = write("target.txt", "abc");
    const auto link = m_folder.path() / "link.txt";
    std::filesystem::create_symlink(target, link);
    const auto through_link = meta(link.string());
    ASSERT_TRUE(through_link) << through_link.error();
    // 3 is the length of "abc"; the link's own size would be the length of the path it holds.
    EXPECT_EQ((*through_link)["size_bytes"], 3);

    const auto folder = meta(m_folder.path().string());
    ASSERT_TRUE(folder) << folder.error();
    // A folder's size depends on the file system, so just its type is checked.
    EXPECT_TRUE((*folder)["size_bytes"].is_number_unsigned());

    EXPECT_EQ(meta((m_folder.path() / "absent").string()).error(), "No such file or directory (os error 2)");
    EXPECT_EQ(m_harness.call("get_file_meta", nlohmann::json::object()).error(),
        "invalid args `path` for command `get_file_meta`: command get_file_meta missing required key path");
}

TEST_F(FileReading, TextComesBackExactlyAsStored)
{
    // Empty text, CRLF line ends with trailing blanks, a byte order mark and multi-byte
    // characters: a reader that trimmed, converted line ends or dropped the mark would change one
    // of them.
    for (const std::string& bytes : { std::string(), std::string("a\r\nb\r\n  "), std::string("\xEF\xBB\xBFhead\n"),
             std::string("caf\xC3\xA9 \xF0\x9F\x98\x80") }) {
        const auto answer = read(write("exact.txt", bytes));
        ASSERT_TRUE(answer) << answer.error();
        EXPECT_EQ(answer->get<std::string>(), bytes);
    }
}

TEST_F(FileReading, TextReadingFailures)
{
    // Three ways to break UTF-8: 0xE9 opens a sequence with no bytes after it, the four-byte
    // character lacks its last byte, and 0xFF cannot occur at all. The length 6 is given because
    // the UTF-16 text holds NULs, which would otherwise end it early.
    EXPECT_EQ(read(write("latin1.txt", "caf\xE9")).error(), "stream did not contain valid UTF-8");
    EXPECT_EQ(read(write("cut.txt", "\xF0\x9F\x98")).error(), "stream did not contain valid UTF-8");
    EXPECT_EQ(read(write("utf16.txt", std::string("\xFF\xFEh\0i\0", 6))).error(), "stream did not contain valid UTF-8");
    EXPECT_EQ(read((m_folder.path() / "absent").string()).error(), "No such file or directory (os error 2)");
    EXPECT_EQ(read(m_folder.path().string()).error(), "Is a directory (os error 21)");
}

// A NUL character ends a path for the file system: `good.txt\0.pdf` would read `good.txt`. Every
// command that hands the page's path to the file system refuses such a path, and touches nothing.
TEST_F(FileReading, APathHoldingANulIsRefusedByEveryCommandThatHandsItToTheFileSystem)
{
    test::FakeOcrEngine engine;
    const std::string text = write("good.txt", "The ferry leaves at noon.\n");
    const auto pdf = m_folder.path() / "good.pdf";
    std::filesystem::copy_file(test::pdf_fixture("scan4.pdf"), pdf);
    const auto cut_at_nul = [](const std::string& path, std::string_view rest) {
        // A "\0" literal would be taken as an empty C string, so the NUL is made by count.
        return path + std::string(1, '\0') + std::string(rest);
    };
    // This is where a write cut at the NUL would land, so its absence at the end shows that
    // nothing was written there.
    const std::string export_path = (m_folder.path() / "out.docx").string();
    const struct {
        const char* command;
        nlohmann::json args;
    } cases[] = {
        { "get_file_meta", { { "path", cut_at_nul(text, ".pdf") } } },
        { "read_text_file", { { "path", cut_at_nul(text, ".pdf") } } },
        { "extract_pdf_text", { { "path", cut_at_nul(pdf.string(), ".txt") } } },
        { "ocr_pdf_pages", { { "path", cut_at_nul(pdf.string(), ".txt") } } },
        { "write_binary_file", { { "path", cut_at_nul(export_path, ".pdf") }, { "data", { 80, 75 } } } },
        { "open_local_path", { { "path", cut_at_nul(text, "") } } },
    };
    for (const auto& c : cases) {
        test::StderrLines quiet;
        const auto answer = m_harness.call(c.command, c.args, std::chrono::seconds(30));
        if (answer) {
            ADD_FAILURE() << c.command << " answered " << answer->dump();
            continue;
        }
        EXPECT_EQ(answer.error(),
            fmt::format("invalid args `path` for command `{}`: invalid value: string {}, expected a path without NUL "
                        "characters",
                c.command, c.args["path"].dump()));
    }
    EXPECT_TRUE(engine.calls().empty());
    EXPECT_FALSE(std::filesystem::exists(export_path));
    EXPECT_TRUE(m_harness.app().opened().empty());
}

// Every call that would have waited for a writer, or read a device without end, answers at once; so
// many at a time that they would have taken every thread of the blocking pool, with the calls behind
// them still answered.
TEST_F(FileReading, PipesAndDevicesAreRefusedAtOnceAndBlockNothingBehindThem)
{
    struct Case {
        std::string path;
        std::string error;
    };
    const std::string pipe = fifo("pipe.txt");
    const std::string listening = socket("socket.md");
    const std::vector<Case> cases = {
        { pipe, "Not a regular file (a named pipe)" },
        { link("pipe-link.pdf", pipe), "Not a regular file (a named pipe)" },
        { listening, "Not a regular file (a socket)" },
        { link("socket-link.pdf", listening), "Not a regular file (a socket)" },
        { link("zero.txt", "/dev/zero"), "Not a regular file (a device)" },
        { link("zero.pdf", "/dev/zero"), "Not a regular file (a device)" },
        { "/dev/zero", "Not a regular file (a device)" },
    };
    // All 56 calls (4 rounds, 7 paths, 2 commands) are started before the first is waited for, so
    // blocked ones would pile up together; the expected error travels with its outcome.
    std::vector<std::pair<std::string, std::shared_ptr<test::CallOutcome>>> calls;
    for (int round = 0; round < 4; ++round) {
        for (const Case& c : cases) {
            calls.emplace_back(c.error, m_harness.start("read_text_file", { { "path", c.path } }));
            calls.emplace_back(c.error, m_harness.start("extract_pdf_text", { { "path", c.path } }));
        }
    }
    for (auto& [error, outcome] : calls) {
        const auto answer = outcome->wait(std::chrono::seconds(5));
        ASSERT_FALSE(answer);
        EXPECT_EQ(answer.error(), error);
    }
    const auto after = read(write("plain.txt", "still read"));
    ASSERT_TRUE(after) << after.error();
    EXPECT_EQ(*after, "still read");
}

// The check is made on what the path names when it is opened, not when the file was attached: a link
// that pointed at a text file while the file waited in the queue, and at a device or a pipe by the
// time it is read, is refused.
TEST_F(FileReading, ALinkSwappedAfterQueueingIsCheckedWhenRead)
{
    const std::string text = write("real.txt", "real text");
    const std::string pipe = fifo("pipe");
    const std::string path = link("notes.txt", text);
    ASSERT_TRUE(meta(path));
    EXPECT_EQ(*read(path), "real text");
    for (const auto& [target, error] : { std::pair{ std::string("/dev/zero"), "Not a regular file (a device)" },
             std::pair{ pipe, "Not a regular file (a named pipe)" } }) {
        // The link is made anew under the same name, so the path string just accepted now leads
        // elsewhere; a verdict remembered by path would let it through.
        link("notes.txt", target);
        EXPECT_EQ(read(path).error(), error) << target;
        EXPECT_EQ(extract(path).error(), error) << target;
    }
}

TEST_F(FileReading, ATextFileAboveSixteenMebibytesIsRefusedWithItsSizeAndTheLimit)
{
    // The limit itself is still accepted: 16 × 1,048,576 = 16,777,216 bytes.
    const off_t limit = off_t(16) << 20;
    const auto at_limit = read(sparse("at-limit.txt", limit));
    ASSERT_TRUE(at_limit) << at_limit.error();
    EXPECT_EQ(at_limit->get_ref<const std::string&>().size(), static_cast<std::size_t>(limit));
    // One byte over is shown as 16.1 because the size is rounded up to a tenth; rounding to the
    // nearest would print 16.0, which looks like the limit. An exact 200 MiB stays 200.0.
    EXPECT_EQ(read(sparse("over.txt", limit + 1)).error(),
        "Too large to index: 16.1 MiB, text files are indexed up to 16 MiB");
    EXPECT_EQ(read(sparse("huge.txt", off_t(200) << 20)).error(),
        "Too large to index: 200.0 MiB, text files are indexed up to 16 MiB");
}

} // namespace
} // namespace tolvane
