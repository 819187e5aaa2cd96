/*
 * Checks running a child program and finding one in a search list. Small shell scripts written to
 * a temporary folder act as the programs: run_program has to return their standard output and exit
 * code, and find_program_in the first executable file in a colon-separated list.
 */
#include "platform/run_program.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <fstream>

namespace tolvane::platform {
namespace {

namespace fs = std::filesystem;

fs::path write_script(const fs::path& folder, const std::string& name, const std::string& body)
{
    fs::create_directories(folder);
    const fs::path path = folder / name;
    std::ofstream(path) << "#!/bin/sh\n" << body;
    // Without the execute bit the script could be neither started nor found.
    fs::permissions(path, fs::perms::owner_all);
    return path;
}

TEST(RunProgram, CapturesOutputAndReportsExitCodesAndSignals)
{
    test::TempDir dir;
    const auto echo = write_script(dir.path(), "echo-args", "printf '%s|' \"$@\"\necho oops >&2\nexit 3\n");
    const auto result = run_program(echo, { "a b", "", "--x=1" });
    ASSERT_TRUE(result) << result.error();
    // The script puts a bar after each argument, so the double bar is the empty argument arriving
    // intact. The text sent to standard error is not captured here.
    EXPECT_EQ(result->standard_output, "a b||--x=1|");
    EXPECT_EQ(result->exit_code, 3);

    const auto killed = run_program(write_script(dir.path(), "killed", "kill -9 $$\n"), {});
    ASSERT_TRUE(killed) << killed.error();
    // Death by a signal is reported as 128 plus its number, as shells do, here 137.
    EXPECT_EQ(killed->exit_code, 128 + 9);
}

TEST(RunProgram, StandardInputIsEmptySoReadersDoNotHang)
{
    test::TempDir dir;
    // cat returns only at the end of its input, so an inherited terminal would keep it waiting.
    const auto result = run_program(write_script(dir.path(), "reader", "cat\necho done\n"), {});
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(result->standard_output, "done\n");
}

TEST(RunProgram, MissingProgramIsAnError)
{
    test::TempDir dir;
    const auto result = run_program(dir.path() / "absent", {});
    ASSERT_FALSE(result);
    EXPECT_NE(result.error().find("absent"), std::string::npos) << result.error();
}

TEST(FindProgram, SearchesTheListInOrderForExecutableFiles)
{
    test::TempDir dir;
    const fs::path first = dir.path() / "first";
    const fs::path second = dir.path() / "second";
    write_script(second, "tool", "exit 0\n");
    fs::create_directories(first / "tool"); // a folder of that name is skipped
    std::ofstream(first / "other") << "not executable";
    // The double colon leaves an empty entry, which must not end the search.
    const std::string list = first.string() + "::" + second.string();
    EXPECT_EQ(find_program_in("tool", list), second / "tool");
    EXPECT_EQ(find_program_in("other", list), std::nullopt);
    EXPECT_EQ(find_program_in("missing", list), std::nullopt);
    // A name with a slash is refused although second/tool exists below that folder.
    EXPECT_EQ(find_program_in("second/tool", dir.path().string()), std::nullopt);
    write_script(first, "tool2", "exit 0\n");
    write_script(second, "tool2", "exit 0\n");
    EXPECT_EQ(find_program_in("tool2", list), first / "tool2");
}

} // namespace
} // namespace tolvane::platform
