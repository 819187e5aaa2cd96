/*
 * Checks the choice of the export folder and the writing of export files, first by calling the
 * functions directly and then through the commands with their JSON arguments. The tests work on
 * real files in temporary folders. Two rules run through the write tests: a failed write leaves
 * the earlier file as it was, and no temporary file stays behind, which is seen by counting the
 * entries of a folder. Links get tests of their own, because a write has to reach the file they
 * name and leave the link in place.
 */
#include "chat/export_files.hpp"
#include "support/call_harness.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <unistd.h>

namespace tolvane::chat {
namespace {

namespace fs = std::filesystem;

// Reads the bytes unchanged: binary mode avoids newline conversion, and the stream buffer
// iterators do not skip whitespace. A file that cannot be opened gives an empty string, not an
// error.
std::string read_file(const fs::path& path)
{
    std::ifstream file(path, std::ios::binary);
    return { std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>() };
}

// Counts the direct entries, hidden ones included, so a leftover temporary file raises the number
// whatever it is called. Throws if the folder does not exist.
std::size_t entries_in(const fs::path& folder)
{
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
}

TEST(PrepareExportDir, PreferredFolderOnlyWhenItExistsElseDefaultIsCreated)
{
    test::TempDir temp;
    const fs::path documents = temp.path() / "Docs";
    fs::create_directories(documents);
    fs::create_directories(temp.path() / " spaced ");
    std::ofstream(temp.path() / "a-file") << "x";
    const std::string defaults = (documents / "Tolvane Local Exports").string();
    const std::string spaced = (temp.path() / " spaced ").string();

    // A usable folder comes back exactly as given, with its outer spaces or trailing slash. Blank
    // text, a missing path and a path to a plain file fall back to the default. The last case
    // gives the length 9, one NUL and the eight characters after it, because a string built
    // without a length would stop at the NUL.
    const std::vector<std::pair<std::optional<std::string>, std::string>> cases = {
        { std::nullopt, defaults },
        { "   ", defaults },
        { "", defaults },
        { (temp.path() / "missing").string(), defaults },
        { (temp.path() / "a-file").string(), defaults },
        { spaced, spaced },
        { temp.path().string() + "/", temp.path().string() + "/" },
        // Cut at its NUL, it would name the existing folder.
        { temp.path().string() + std::string("\0/missing", 9), defaults },
    };
    for (const auto& [preferred, expected] : cases) {
        auto answer = prepare_export_dir(preferred, documents);
        ASSERT_TRUE(answer) << preferred.value_or("<none>") << ": " << answer.error();
        EXPECT_EQ(*answer, expected) << preferred.value_or("<none>");
    }
    EXPECT_TRUE(fs::is_directory(defaults));
    // A missing preferred folder is passed over, not created.
    EXPECT_FALSE(fs::exists(temp.path() / "missing"));
}

TEST(PrepareExportDir, MissingDocumentsOrUncreatableFolderFails)
{
    auto unavailable = prepare_export_dir(std::nullopt, std::nullopt);
    ASSERT_FALSE(unavailable);
    EXPECT_EQ(unavailable.error(), "Documents folder unavailable");

    test::TempDir temp;
    // A plain file takes the place of the documents folder, so the export folder below it cannot
    // be created. That message comes from elsewhere, so the test asks just that there is one.
    std::ofstream(temp.path() / "Docs") << "a file where the folder should be";
    auto blocked = prepare_export_dir(std::nullopt, temp.path() / "Docs");
    ASSERT_FALSE(blocked);
    EXPECT_FALSE(blocked.error().empty());
}

TEST(WriteBinaryFile, WritesExactBytesAndReplacesWholeContentLeavingNoTempFiles)
{
    test::TempDir temp;
    const fs::path target = temp.path() / "out.pdf";
    // Covers the 256 possible byte values, among them NUL, "\r" and "\n", so a text conversion or
    // a stop at NUL would show.
    std::vector<std::uint8_t> bytes;
    for (int i = 0; i < 256; ++i)
        bytes.push_back(static_cast<std::uint8_t>(i));
    ASSERT_TRUE(write_binary_file(target, bytes));
    EXPECT_EQ(read_file(target), std::string(bytes.begin(), bytes.end()));

    // Two bytes over 256: if the old content were not dropped, its tail would still be there. The
    // empty list after it must give an empty file and not a refusal.
    ASSERT_TRUE(write_binary_file(target, std::vector<std::uint8_t>{ 'o', 'k' }));
    EXPECT_EQ(read_file(target), "ok");
    ASSERT_TRUE(write_binary_file(target, {}));
    EXPECT_EQ(fs::file_size(target), 0U);
    EXPECT_EQ(entries_in(temp.path()), 1U);
}

TEST(WriteBinaryFile, ReplacedFileKeepsItsPermissions)
{
    test::TempDir temp;
    const fs::path target = temp.path() / "kept.docx";
    std::ofstream(target) << "old";
    // Owner-only access is narrower than what a new file usually gets, so a replacement that did
    // not take over the old permissions would be noticed.
    fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write);
    ASSERT_TRUE(write_binary_file(target, std::vector<std::uint8_t>{ 1, 2 }));
    EXPECT_EQ(fs::status(target).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
}

TEST(WriteBinaryFile, SymbolicLinkIsWrittenThroughAndStays)
{
    test::TempDir temp;
    fs::create_directories(temp.path() / "real");
    fs::create_directories(temp.path() / "links");
    const fs::path target = temp.path() / "real" / "report.pdf";
    const fs::path link = temp.path() / "links" / "report.pdf";
    std::ofstream(target) << "earlier";
    fs::create_symlink(target, link);
    ASSERT_TRUE(write_binary_file(link, std::vector<std::uint8_t>{ 'n', 'e', 'w' }));
    // Renaming a finished file onto the link's own path would replace the link with a plain file
    // and leave the target with its earlier content.
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(fs::read_symlink(link), target);
    EXPECT_EQ(read_file(target), "new");
    // Both folders are counted, as a temporary file could be left next to the link or next to its
    // target.
    EXPECT_EQ(entries_in(temp.path() / "real"), 1U);
    EXPECT_EQ(entries_in(temp.path() / "links"), 1U);
}

TEST(WriteBinaryFile, LinkWhoseTargetDoesNotExistYetIsWrittenThroughAndStays)
{
    test::TempDir temp;
    fs::create_directories(temp.path() / "real");
    fs::create_directories(temp.path() / "links");
    const fs::path target = temp.path() / "real" / "report.pdf";
    struct Case {
        const char* name;
        std::vector<std::pair<fs::path, fs::path>> links; // link, what it names; the first is written to
    };
    // A relative link is resolved from the folder that holds it, so "../real/report.pdf" starts at
    // "links" and not at the working directory. In the chain the write passes two links,
    // report.pdf to hop.pdf to the target.
    const std::vector<Case> cases = {
        { "absolute", { { "links/report.pdf", target } } },
        { "relative", { { "links/report.pdf", "../real/report.pdf" } } },
        { "chain", { { "links/report.pdf", "hop.pdf" }, { "links/hop.pdf", target } } },
    };
    for (const auto& [name, links] : cases) {
        for (const auto& [link, named] : links)
            fs::create_symlink(named, temp.path() / link);
        const fs::path written = temp.path() / links.front().first;
        ASSERT_TRUE(write_binary_file(written, std::vector<std::uint8_t>{ 'n', 'e', 'w' })) << name;
        for (const auto& [link, named] : links) {
            EXPECT_TRUE(fs::is_symlink(temp.path() / link)) << name;
            EXPECT_EQ(fs::read_symlink(temp.path() / link), named) << name;
        }
        EXPECT_EQ(read_file(target), "new") << name;
        EXPECT_EQ(entries_in(temp.path() / "real"), 1U) << name;
        EXPECT_EQ(entries_in(temp.path() / "links"), links.size()) << name;
        // The next case needs the target to be absent again and uses the same link names, which
        // create_symlink would refuse while they exist.
        fs::remove(target);
        for (const auto& [link, named] : links)
            fs::remove(temp.path() / link);
    }
}

TEST(WriteBinaryFile, LinkIntoAMissingFolderOrALoopFailsAndStays)
{
    test::TempDir temp;
    const fs::path into_nowhere = temp.path() / "nowhere.pdf";
    // The link names a file in a folder that does not exist. A missing file may be created through
    // a link, but its folder may not.
    fs::create_symlink(temp.path() / "gone" / "report.pdf", into_nowhere);
    auto missing = write_binary_file(into_nowhere, std::vector<std::uint8_t>{ 1 });
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), "No such file or directory");
    EXPECT_TRUE(fs::is_symlink(into_nowhere));
    EXPECT_FALSE(fs::exists(temp.path() / "gone"));

    const fs::path loop = temp.path() / "loop.pdf";
    // The link names itself, so following it has no end; the system's own message for that is
    // expected.
    fs::create_symlink("loop.pdf", loop);
    auto looped = write_binary_file(loop, std::vector<std::uint8_t>{ 1 });
    ASSERT_FALSE(looped);
    EXPECT_EQ(looped.error(), "Too many levels of symbolic links");
    EXPECT_EQ(fs::read_symlink(loop), "loop.pdf");
    // The two entries are the links themselves, so neither failure left a temporary file.
    EXPECT_EQ(entries_in(temp.path()), 2U);
}

TEST(WriteBinaryFile, LongestLegalFileNameIsWrittenAndReplaced)
{
    test::TempDir temp;
    // 250 characters and the 5 of ".docx" make 255, the longest file name common Linux file
    // systems take. A temporary name formed by adding to this one would be too long.
    const fs::path target = temp.path() / (std::string(250, 'n') + ".docx");
    ASSERT_TRUE(write_binary_file(target, std::vector<std::uint8_t>{ 1 })) << "first write";
    auto again = write_binary_file(target, std::vector<std::uint8_t>{ 2, 3 });
    ASSERT_TRUE(again) << again.error();
    EXPECT_EQ(read_file(target), "\x02\x03");
    EXPECT_EQ(entries_in(temp.path()), 1U);
}

TEST(WriteBinaryFile, FailureLeavesEarlierFileAndCreatesNothing)
{
    test::TempDir temp;
    auto missing_parent = write_binary_file(temp.path() / "no-such" / "out.pdf", std::vector<std::uint8_t>{ 1 });
    ASSERT_FALSE(missing_parent);
    EXPECT_EQ(missing_parent.error(), "No such file or directory");
    EXPECT_FALSE(fs::exists(temp.path() / "no-such"));

    // A folder in the way: the rename fails after the bytes were written, and the temp file goes.
    fs::create_directories(temp.path() / "taken" / "inner");
    auto onto_folder = write_binary_file(temp.path() / "taken", std::vector<std::uint8_t>{ 1 });
    ASSERT_FALSE(onto_folder);
    EXPECT_TRUE(fs::is_directory(temp.path() / "taken" / "inner"));
    EXPECT_EQ(entries_in(temp.path()), 1U);

    // A folder that cannot take a new file: the earlier file stays whole.
    const fs::path locked = temp.path() / "locked";
    fs::create_directories(locked);
    std::ofstream(locked / "report.pdf") << "earlier content";
    // Without write permission the folder takes no new entries, though the report in it could
    // still be opened for writing. The expected refusal thus also shows that the content is not
    // written straight into the existing file.
    fs::permissions(locked, fs::perms::owner_read | fs::perms::owner_exec);
    auto denied = write_binary_file(locked / "report.pdf", std::vector<std::uint8_t>{ 9, 9, 9 });
    // Given back before the checks, so that an early return from an assertion still leaves a
    // folder that can be cleaned up.
    fs::permissions(locked, fs::perms::owner_all);
    // Root is not bound by these permission bits, so there the write may succeed; the check after
    // this block follows whichever result came back.
    if (::geteuid() != 0) {
        ASSERT_FALSE(denied);
        EXPECT_EQ(denied.error(), "Permission denied");
    }
    EXPECT_EQ(read_file(locked / "report.pdf"), denied ? "\x09\x09\x09" : "earlier content");
}

// Points HOME at `home` and clears XDG_CONFIG_HOME for one test, restoring both afterwards.
class ScopedHome {
public:
    explicit ScopedHome(const fs::path& home)
        : m_home("HOME", home.string())
        , m_config("XDG_CONFIG_HOME", nullptr)
    {
    }

private:
    test::ScopedEnv m_home;
    // Cleared so that the settings folder of the machine running the test has no say in where the
    // documents folder is.
    test::ScopedEnv m_config;
};

TEST(ExportCommands, PrepareExportDirCreatesTheDocumentsFolderOfAFreshHome)
{
    test::TempDir home;
    // Set before the harness is built, so the commands see the temporary home from the start.
    ScopedHome scoped(home.path());
    test::CallHarness harness;
    const fs::path exports = home.path() / "Documents" / "Tolvane Local Exports";
    EXPECT_EQ(harness.call("prepare_export_dir", { { "preferredDir", nullptr } }), nlohmann::json(exports.string()));
    EXPECT_TRUE(fs::is_directory(exports));
    EXPECT_EQ(harness.call("prepare_export_dir", { { "preferredDir", home.path().string() } }),
        nlohmann::json(home.path().string()));
    EXPECT_EQ(harness.call("prepare_export_dir", { { "preferredDir", "  " } }), nlohmann::json(exports.string()));

    // Restored before the outer HOME setting, since destruction runs in reverse order, so the real
    // value comes back last.
    test::ScopedEnv no_home("HOME", nullptr);
    EXPECT_EQ(harness.call("prepare_export_dir", { { "preferredDir", nullptr } }),
        std::unexpected(std::string("Documents folder unavailable")));
}

TEST(ExportCommands, OutOfRangeByteIsRejectedBeforeAnythingIsWritten)
{
    test::TempDir temp;
    const fs::path target = temp.path() / "earlier.pdf";
    std::ofstream(target) << "earlier";
    test::CallHarness harness;
    // Above the range, below it, not whole, and text where a list is expected. The first two begin
    // with a valid 1, so the whole list must be checked before the file is touched.
    for (const nlohmann::json& bad :
        { nlohmann::json{ 1, 256 }, nlohmann::json{ 1, -1 }, nlohmann::json{ 1.5 }, nlohmann::json("AQI=") }) {
        auto result = harness.call("write_binary_file", { { "path", target.string() }, { "data", bad } });
        ASSERT_FALSE(result) << bad;
        EXPECT_TRUE(result.error().starts_with("invalid args `data` for command `write_binary_file`: "))
            << result.error();
    }
    EXPECT_EQ(read_file(target), "earlier");
    EXPECT_EQ(entries_in(temp.path()), 1U);
    // The two ends of the range, 0 and 255, are accepted.
    EXPECT_EQ(harness.call("write_binary_file", { { "path", target.string() }, { "data", { 0, 255, 10 } } }),
        nlohmann::json(nullptr));
    // The length is given because the first byte is a NUL, where a string built from the literal
    // alone would end at once.
    EXPECT_EQ(read_file(target), std::string("\x00\xFF\n", 3));
}

} // namespace
} // namespace tolvane::chat
