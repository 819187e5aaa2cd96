#include "support/call_harness.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <fstream>

namespace tolvane {
namespace {

class FileReading : public ::testing::Test {
protected:
    std::string write(const std::string& name, const std::string& bytes)
    {
        const auto file = m_folder.path() / name;
        std::ofstream(file, std::ios::binary) << bytes;
        return file.string();
    }
    void set_modified(const std::string& path, time_t seconds, long nanoseconds)
    {
        const struct timespec times[2] = { { seconds, nanoseconds }, { seconds, nanoseconds } };
        ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    }
    CommandResult meta(const std::string& path) { return m_harness.call("get_file_meta", { { "path", path } }); }
    CommandResult read(const std::string& path) { return m_harness.call("read_text_file", { { "path", path } }); }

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
    EXPECT_EQ((*through_link)["size_bytes"], 3);

    const auto folder = meta(m_folder.path().string());
    ASSERT_TRUE(folder) << folder.error();
    EXPECT_TRUE((*folder)["size_bytes"].is_number_unsigned());

    EXPECT_EQ(meta((m_folder.path() / "absent").string()).error(), "No such file or directory (os error 2)");
    EXPECT_EQ(m_harness.call("get_file_meta", nlohmann::json::object()).error(),
        "invalid args `path` for command `get_file_meta`: command get_file_meta missing required key path");
}

TEST_F(FileReading, TextComesBackExactlyAsStored)
{
    for (const std::string& bytes : { std::string(), std::string("a\r\nb\r\n  "), std::string("\xEF\xBB\xBFhead\n"),
             std::string("caf\xC3\xA9 \xF0\x9F\x98\x80") }) {
        const auto answer = read(write("exact.txt", bytes));
        ASSERT_TRUE(answer) << answer.error();
        EXPECT_EQ(answer->get<std::string>(), bytes);
    }
}

TEST_F(FileReading, TextReadingFailures)
{
    EXPECT_EQ(read(write("latin1.txt", "caf\xE9")).error(), "stream did not contain valid UTF-8");
    EXPECT_EQ(read(write("cut.txt", "\xF0\x9F\x98")).error(), "stream did not contain valid UTF-8");
    EXPECT_EQ(read(write("utf16.txt", std::string("\xFF\xFEh\0i\0", 6))).error(), "stream did not contain valid UTF-8");
    EXPECT_EQ(read((m_folder.path() / "absent").string()).error(), "No such file or directory (os error 2)");
    EXPECT_EQ(read(m_folder.path().string()).error(), "Is a directory (os error 21)");
}

} // namespace
} // namespace tolvane
