/*
 * Drives the store commands through a CallHarness and compares what they answer with the bytes
 * found on disk, so that dispatcher, store code and file system are tested together. Most tests
 * open with a ScopedDataHome, declared before the harness so that the harness is gone first, and
 * loop over STORES to hold the load and save pairs to the same rules. The tests on save order and
 * on exit call the platform functions with tickets instead, because only then can they choose
 * which save reaches the disk first. The last test covers open_local_path, which touches no store.
 */
#include "platform/store_files.hpp"
#include "support/call_harness.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <future>
#include <linux/fs.h>
#include <memory>
#include <sys/ioctl.h>
#include <thread>
#include <unistd.h>

namespace tolvane {
namespace {

namespace fs = std::filesystem;

// Ties a load and save command pair to its file in the data folder and to the text that a load
// answers while that file is absent. The fallback is compared as a string, so its spacing and key
// order count.
struct StoreCase {
    const char* load;
    const char* save;
    const char* file;
    const char* fallback;
};

// A row added here is picked up by each test that loops over the table. The tests that list file
// names literally need the new name as well.
const StoreCase STORES[] = {
    { "load_chats", "save_chats", "quick_chats.json", "[]" },
    { "load_workspace_chats", "save_workspace_chats", "workspace_chats.json", "[]" },
    { "load_documents", "save_documents", "workspace_documents.json", R"({"collectedItems":[],"documents":[]})" },
    { "load_ai_edit_presets", "save_ai_edit_presets", "ai_edit_presets.json", "[]" },
};

// A file that cannot be opened reads as an empty string, just like an empty file, so comparing
// with "" does not prove that the file exists.
std::string read_bytes(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return { std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>() };
}

void write_bytes(const fs::path& file, std::string_view bytes)
{
    // Creates the data folder on the way, so tests that start from an existing file need no other
    // setup. When the path is the data folder itself, only the folders above it are made and a
    // plain file takes its place.
    fs::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::vector<std::string> folder_entries(const fs::path& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    // The iterator gives entries in no particular order, and callers compare the result with a
    // literal list.
    std::sort(names.begin(), names.end());
    return names;
}

// Matches by prefix because the tests do not fix what follows ".unreadable-". The store file
// itself lacks that suffix and is not counted.
std::vector<fs::path> set_aside_copies(const fs::path& folder, const std::string& file)
{
    std::vector<fs::path> found;
    for (const auto& entry : fs::directory_iterator(folder)) {
        if (entry.path().filename().string().starts_with(file + ".unreadable-"))
            found.push_back(entry.path());
    }
    return found;
}

TEST(StoreFiles, AbsentFilesGiveTheFallbackTextWithOrWithoutTheDataFolder)
{
    // Runs once without the data folder and once with it but empty, since the two reach the
    // fallback through different missing paths.
    for (bool folder_exists : { false, true }) {
        test::ScopedDataHome home;
        if (folder_exists)
            fs::create_directories(home.data_dir());
        test::CallHarness harness;
        for (const auto& store : STORES) {
            auto result = harness.call(store.load);
            // The streamed text is evaluated only when the assertion fails, so error() is not
            // asked of a result that holds a value.
            ASSERT_TRUE(result) << store.load << ": " << result.error();
            EXPECT_EQ(*result, store.fallback) << store.load;
        }
        // The folder must be in the state the round began with: still absent in the first, still
        // there in the second.
        EXPECT_EQ(fs::exists(home.data_dir()), folder_exists) << "a load must not create the data folder";
    }
}

TEST(StoreFiles, SaveWritesExactlyTheGivenTextAndLoadReturnsItUnchanged)
{
    // The empty text and the one that is not JSON would fail if a store parsed its data, the
    // indented one if it reformatted it, and the fourth if it dropped the byte order mark. The
    // last is 3 << 20 = 3145728 bytes, so a write cut short would show.
    const std::string texts[] = {
        "",
        "[]",
        "[\n  {\"id\": \"1\"}\n]\n",
        "\xEF\xBB\xBF[{\"title\":\"Grüße 👋\"}]",
        "not json at all",
        std::string(3 << 20, 'x'),
    };
    test::ScopedDataHome home;
    test::CallHarness harness;
    for (const auto& store : STORES) {
        for (const auto& text : texts) {
            auto saved = harness.call(store.save, { { "data", text } });
            ASSERT_TRUE(saved) << store.save << ": " << saved.error();
            // A save has nothing to hand back, so success is a JSON null.
            EXPECT_TRUE(saved->is_null());
            EXPECT_EQ(read_bytes(home.data_dir() / store.file), text) << store.save;
            auto loaded = harness.call(store.load);
            ASSERT_TRUE(loaded) << store.load << ": " << loaded.error();
            EXPECT_EQ(*loaded, text) << store.load << " must return the stored text, not the fallback";
        }
    }
    // Listed alphabetically to match folder_entries, not in the order of STORES. Six saves to each
    // of four stores, 24 in all, must leave just these four files.
    const std::vector<std::string> expected
        = { "ai_edit_presets.json", "quick_chats.json", "workspace_chats.json", "workspace_documents.json" };
    EXPECT_EQ(folder_entries(home.data_dir()), expected) << "no temporary file may be left behind";
}

// Saves run on worker threads, so a large save asked for first may finish after a small one asked for
// later; the file must still end with the value asked for last.
TEST(StoreFiles, SavesInFlightTogetherLeaveTheValueAskedForLast)
{
    test::ScopedDataHome home;
    test::CallHarness harness;
    for (const auto& store : STORES) {
        std::vector<std::shared_ptr<test::CallOutcome>> outcomes;
        std::string last;
        // The padding falls from 40 * 40000 = 1600000 spaces in the first save to 40000 in the
        // last, and the bracketed number tells which save a file came from.
        for (int i = 0; i < 40; ++i) {
            // Sizes going down, so that the writes asked for early take the longest.
            last = "[" + std::to_string(i) + "]" + std::string(static_cast<std::size_t>(40 - i) * 40'000, ' ');
            outcomes.push_back(harness.start(store.save, { { "data", last } }));
        }
        // A save that a newer one overtook must still be answered with success. Reading the file
        // before all answers are in could catch it between two saves.
        for (const auto& outcome : outcomes) {
            auto answer = outcome->wait();
            ASSERT_TRUE(answer) << store.save << ": " << answer.error();
        }
        EXPECT_EQ(read_bytes(home.data_dir() / store.file), last) << store.save;
    }
}

// The page may load a store while its saves are still being written: the load never answers with a
// text older than the last save asked for before it.
TEST(StoreFiles, LoadAskedForRightAfterSavesGivesTheLastOfThem)
{
    test::ScopedDataHome home;
    test::CallHarness harness;
    for (const auto& store : STORES) {
        std::vector<std::shared_ptr<test::CallOutcome>> saves;
        std::string last;
        for (int i = 0; i < 4; ++i) {
            // Each text carries 8 << 20 = 8388608 spaces, large enough that saves are likely to be
            // still running when the load is asked for.
            last = "[" + std::to_string(i) + "]" + std::string(std::size_t{ 8 } << 20, ' ');
            saves.push_back(harness.start(store.save, { { "data", last } }));
        }
        auto loaded = harness.call(store.load);
        ASSERT_TRUE(loaded) << store.load << ": " << loaded.error();
        // Compares inside EXPECT_TRUE so that a failure prints the first 8 characters, enough to
        // show a marker such as "[2]", and not megabytes of spaces.
        EXPECT_TRUE(*loaded == last) << store.load << " gave " << loaded->get<std::string>().substr(0, 8);
        // Waiting for the saves any earlier would leave none in flight for the load to meet.
        for (const auto& save : saves)
            ASSERT_TRUE(save->wait()) << store.save;
    }
}
// A save's place in the order is fixed when its ticket is taken, not when it writes. The result is
// true when the text was written and false when a newer ticket had already been saved, in which
// case the file stays as it is.
TEST(StoreFiles, AnOlderSaveReachingTheDiskAfterANewerOneIsDropped)
{
    test::ScopedDataHome home;
    const auto older = platform::take_save_ticket(platform::Store::QuickChats);
    const auto newer = platform::take_save_ticket(platform::Store::QuickChats);
    EXPECT_EQ(platform::save_store_in_order(platform::Store::QuickChats, newer, "[2]"), true);
    EXPECT_EQ(platform::save_store_in_order(platform::Store::QuickChats, older, "[1]"), false);
    EXPECT_EQ(read_bytes(home.data_dir() / "quick_chats.json"), "[2]");
    // Another store keeps its own order.
    const auto other = platform::take_save_ticket(platform::Store::AiEditPresets);
    // This ticket is taken after the two above, yet it must not be judged against them, as each
    // store compares only its own tickets.
    EXPECT_EQ(platform::save_store_in_order(platform::Store::AiEditPresets, other, "[3]"), true);
}

// Waits for every open save on a thread of its own, as the program does at exit; false when that
// wait has not ended within the watchdog's time (the thread is then left to end with the saves).
bool open_saves_end_within(std::chrono::milliseconds watchdog)
{
    // Shared with the detached thread because after a timeout this function returns first, and the
    // promise must still exist when the thread fulfils it.
    auto ended = std::make_shared<std::promise<void>>();
    // A future taken from a promise does not block in its destructor, unlike one from std::async,
    // so a timeout really does return to the caller.
    auto waited = ended->get_future();
    std::thread([ended] {
        platform::wait_for_open_saves();
        ended->set_value();
    }).detach();
    return waited.wait_for(watchdog) == std::future_status::ready;
}

TEST(StoreFiles, ExitWaitsForEverySaveAlreadyAskedForToEndHoweverLongItTakes)
{
    test::ScopedDataHome home;
    // Open saves are counted for the whole process, so this also fails if an earlier test left a
    // ticket unfinished.
    EXPECT_TRUE(open_saves_end_within(std::chrono::seconds(10)));

    // The ticket is taken here and not in the writer thread, so the save already counts as open
    // when the first wait begins, however late that thread starts.
    const auto slow = platform::take_save_ticket(platform::Store::QuickChats);
    std::jthread writer([slow] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        EXPECT_EQ(platform::save_store_in_order(platform::Store::QuickChats, slow, "[\"last\"]"), true);
    });
    // 50 ms is well short of the writer's 300 ms sleep, so this wait must time out. Its detached
    // thread ends once the same save does.
    EXPECT_FALSE(open_saves_end_within(std::chrono::milliseconds(50)));
    // Must return only after the write, which is why the file can be read next without joining the
    // writer.
    EXPECT_TRUE(open_saves_end_within(std::chrono::seconds(10)));
    EXPECT_EQ(read_bytes(home.data_dir() / "quick_chats.json"), "[\"last\"]");

    // A save that fails, or that a newer one overtook, has ended too.
    const auto older = platform::take_save_ticket(platform::Store::AiEditPresets);
    const auto newer = platform::take_save_ticket(platform::Store::AiEditPresets);
    EXPECT_EQ(platform::save_store_in_order(platform::Store::AiEditPresets, newer, "[2]"), true);
    // Both tickets need closing. If the overtaken one stayed open, the wait below would run into
    // its 10 second limit.
    EXPECT_EQ(platform::save_store_in_order(platform::Store::AiEditPresets, older, "[1]"), false);
    EXPECT_TRUE(open_saves_end_within(std::chrono::seconds(10)));
}

TEST(StoreFiles, HandWrittenFilesAreReturnedByteForByte)
{
    test::ScopedDataHome home;
    test::CallHarness harness;
    // The byte order mark, CRLF line ends, tab and trailing newlines would not survive a load that
    // parsed the text and wrote it out again. The file is written directly, so no save command has
    // a chance to change it first.
    const std::string text = "\xEF\xBB\xBF[\r\n\t{\"id\" : \"7\"}\r\n]\n\n";
    for (const auto& store : STORES) {
        write_bytes(home.data_dir() / store.file, text);
        auto loaded = harness.call(store.load);
        ASSERT_TRUE(loaded) << loaded.error();
        EXPECT_EQ(*loaded, text) << store.load;
    }
}

// A quick chats load tries quick_chats.json, then chats.json, and only then answers "[]".
TEST(StoreFiles, LegacyChatsFileIsReadUntilTheFirstQuickChatsSaveAndNeverChanged)
{
    test::ScopedDataHome home;
    test::CallHarness harness;
    const std::string legacy = R"([{"id":"1","title":"Old"}])";
    write_bytes(home.data_dir() / "chats.json", legacy);

    EXPECT_EQ(harness.call("load_chats").value(), legacy);
    // Saves an empty list on purpose: afterwards the load must answer "[]" from the new file,
    // although the legacy file still holds a chat. Chats the user deleted would otherwise come
    // back.
    ASSERT_TRUE(harness.call("save_chats", { { "data", "[]" } }));
    EXPECT_EQ(read_bytes(home.data_dir() / "quick_chats.json"), "[]");
    EXPECT_EQ(read_bytes(home.data_dir() / "chats.json"), legacy);
    EXPECT_EQ(harness.call("load_chats").value(), "[]");
    EXPECT_EQ(harness.call("load_workspace_chats").value(), "[]") << "only the quick chats have a legacy file";
}

// Only an absent file may lead to the fallback. If a broken one did too, the page would take the
// store for empty and its next save would replace the user's data.
TEST(StoreFiles, BrokenStoreIsAnErrorNeverTheFallbackOrTheLegacyFile)
{
    struct Case {
        const char* name;
        std::function<void(const fs::path& data_dir, const std::string& file)> make;
        std::string error;
    };
    // In the first case 0xC3 opens a two-byte sequence but 0x28 is no continuation byte; in the
    // second only two of three bytes are there; the third encodes the surrogate U+D800, which
    // UTF-8 forbids. Codes 21 and 20 are EISDIR and ENOTDIR on Linux.
    const Case cases[] = {
        { "invalid UTF-8", [](const fs::path& d, const std::string& f) { write_bytes(d / f, "[\"\xC3\x28\"]"); },
            "stream did not contain valid UTF-8" },
        { "cut UTF-8 sequence", [](const fs::path& d, const std::string& f) { write_bytes(d / f, "[\"\xE2\x82"); },
            "stream did not contain valid UTF-8" },
        { "UTF-16 surrogate", [](const fs::path& d, const std::string& f) { write_bytes(d / f, "\xED\xA0\x80"); },
            "stream did not contain valid UTF-8" },
        { "folder in place of the file", [](const fs::path& d, const std::string& f) { fs::create_directories(d / f); },
            "Is a directory (os error 21)" },
        { "data folder is a file", [](const fs::path& d, const std::string&) { write_bytes(d, "x"); },
            "Not a directory (os error 20)" },
    };
    for (const auto& c : cases) {
        for (const auto& store : STORES) {
            // Each pair of case and store gets a fresh home, so one broken state cannot affect the
            // next.
            test::ScopedDataHome home;
            // A readable legacy file gives a wrong fall back something to succeed with. It is left
            // out when the data folder has to be a file, since writing it would create that folder
            // first.
            if (std::string(store.file) == "quick_chats.json" && c.name != std::string("data folder is a file"))
                write_bytes(home.data_dir() / "chats.json", "[]");
            c.make(home.data_dir(), store.file);
            test::CallHarness harness;
            auto result = harness.call(store.load);
            ASSERT_FALSE(result) << c.name << ", " << store.load << " gave " << result->dump();
            EXPECT_EQ(result.error(), c.error) << c.name << ", " << store.load;
        }
    }
}

TEST(StoreFiles, BrokenLegacyChatsFileIsAnError)
{
    test::ScopedDataHome home;
    // With quick_chats.json absent the load moves on to chats.json, and a folder there must be
    // reported and not passed over in favour of "[]".
    fs::create_directories(home.data_dir() / "chats.json");
    test::CallHarness harness;
    auto result = harness.call("load_chats");
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "Is a directory (os error 21)");
}

TEST(StoreFiles, EveryStoreCommandFailsWhenTheDataFolderCannotBeLocated)
{
    // The XDG rules say to ignore a relative XDG_DATA_HOME and use a folder under HOME, so both
    // variables have to be unusable for this error to appear.
    test::ScopedEnv data_home("XDG_DATA_HOME", "relative");
    test::ScopedEnv no_home("HOME", nullptr);
    test::CallHarness harness;
    for (const auto& store : STORES) {
        EXPECT_EQ(harness.call(store.load).error(), "Cannot locate app data directory") << store.load;
        EXPECT_EQ(harness.call(store.save, { { "data", "[]" } }).error(), "Cannot locate app data directory")
            << store.save;
    }
}

// The error also goes to the diagnostic lines: a save that ends after the window has closed has no
// page left to tell.
TEST(StoreFiles, SaveFailsWithTheSystemTextWhenTheDataFolderCannotBeCreatedAndSaysSoInADiagnosticLine)
{
    test::ScopedDataHome home;
    // A plain file stands where a parent folder is needed, so creating "blocker/deeper" fails with
    // ENOTDIR, even for root.
    write_bytes(home.home() / "blocker", "x");
    ::setenv("XDG_DATA_HOME", (home.home() / "blocker" / "deeper").c_str(), 1);
    test::CallHarness harness;
    for (const auto& store : STORES) {
        ::testing::internal::CaptureStderr();
        auto result = harness.call(store.save, { { "data", "[]" } });
        // The capture ends as soon as the answer has arrived, so the command must write its line
        // before it answers.
        const std::string lines = ::testing::internal::GetCapturedStderr();
        ASSERT_FALSE(result) << store.save;
        EXPECT_EQ(result.error(), "Not a directory (os error 20)") << store.save;
        EXPECT_EQ(lines, "[Tolvane store] " + std::string(store.save) + " failed: Not a directory (os error 20)\n");
    }
}

TEST(StoreFiles, SaveAskedToKeepTheUnreadableStoreSetsItAsideWhateverItHolds)
{
    // Only the first would make a load command fail. The others are valid UTF-8 that a load
    // returns as it is, and the page finds them unusable, so the save must go by the flag and not
    // by its own check of the content.
    const std::pair<const char*, std::string> contents[] = {
        { "invalid UTF-8", "[{\"title\":\"\xFF\xFE\"}]" },
        { "truncated JSON", R"([{"id":"1","title":"Hal)" },
        { "empty file", "" },
        { "JSON with one record the page cannot use", R"([{"id":"1","title":"A","messages":[]},{"id":"2"}])" },
    };
    for (const auto& [name, bytes] : contents) {
        for (const auto& store : STORES) {
            test::ScopedDataHome home;
            write_bytes(home.data_dir() / store.file, bytes);
            test::CallHarness harness;
            ASSERT_TRUE(harness.call(store.save, { { "data", "[1]" }, { "keepUnreadable", true } }))
                << name << ", " << store.save;

            EXPECT_EQ(read_bytes(home.data_dir() / store.file), "[1]");
            auto copies = set_aside_copies(home.data_dir(), store.file);
            // Exactly one copy with the original bytes, which also holds for the empty file: it is
            // set aside like the rest.
            ASSERT_EQ(copies.size(), 1U) << name << ", " << store.save;
            EXPECT_EQ(read_bytes(copies[0]), bytes) << name << ", " << store.save;

            // Without the flag the store now holds "[1]" from this run, which may be replaced, so
            // the count of copies stays at 1.
            ASSERT_TRUE(harness.call(store.save, { { "data", "[2]" } }));
            EXPECT_EQ(set_aside_copies(home.data_dir(), store.file).size(), 1U)
                << "later saves replace the run's own content";
        }
    }
}

TEST(StoreFiles, SaveAskedToKeepTheUnreadableStoreMovesAFolderAsideAndWritesWhenNothingIsThere)
{
    test::ScopedDataHome home;
    // Writing inner.txt turns quick_chats.json into a folder that is not empty, which a file
    // cannot simply be renamed over.
    write_bytes(home.data_dir() / "quick_chats.json" / "inner.txt", "keep me");
    test::CallHarness harness;
    ASSERT_TRUE(harness.call("save_chats", { { "data", "[]" }, { "keepUnreadable", true } }));
    EXPECT_EQ(read_bytes(home.data_dir() / "quick_chats.json"), "[]");
    auto copies = set_aside_copies(home.data_dir(), "quick_chats.json");
    ASSERT_EQ(copies.size(), 1U);
    EXPECT_EQ(read_bytes(copies[0] / "inner.txt"), "keep me");

    // The flag must not turn a missing store into an error, and there is nothing to make a copy
    // of.
    ASSERT_TRUE(harness.call("save_documents", { { "data", "{}" }, { "keepUnreadable", true } }));
    EXPECT_EQ(read_bytes(home.data_dir() / "workspace_documents.json"), "{}");
    EXPECT_TRUE(set_aside_copies(home.data_dir(), "workspace_documents.json").empty());
}

TEST(StoreFiles, PlainSaveReplacesWhateverTheStoreHeldWithoutACopy)
{
    test::ScopedDataHome home;
    test::CallHarness harness;
    for (const auto& store : STORES) {
        write_bytes(home.data_dir() / store.file, R"([{"broken")");
        // The flag given as false has to act like the flag left out, even though the old content
        // is broken JSON.
        ASSERT_TRUE(harness.call(store.save, { { "data", "[]" }, { "keepUnreadable", false } }));
        EXPECT_EQ(read_bytes(home.data_dir() / store.file), "[]");
        EXPECT_TRUE(set_aside_copies(home.data_dir(), store.file).empty()) << store.save;
    }
}

TEST(StoreFiles, SettingALinkedStoreAsideMovesTheLinkAndLeavesItsTargetAlone)
{
    test::ScopedDataHome home;
    const auto elsewhere = home.home() / "synced" / "quick_chats.json";
    write_bytes(elsewhere, R"([{"id":"1"}])");
    fs::create_directories(home.data_dir());
    fs::create_symlink(elsewhere, home.data_dir() / "quick_chats.json");

    test::CallHarness harness;
    ASSERT_TRUE(harness.call("save_chats", { { "data", "[]" }, { "keepUnreadable", true } }));

    // A set-aside that followed the link would rename the target and leave an ".unreadable-" entry
    // in this folder.
    EXPECT_EQ(folder_entries(elsewhere.parent_path()), std::vector<std::string>{ "quick_chats.json" });
    EXPECT_EQ(read_bytes(elsewhere), R"([{"id":"1"}])");
    // The new store is a file of its own. Writing through the old link would have overwritten the
    // target.
    EXPECT_FALSE(fs::is_symlink(home.data_dir() / "quick_chats.json"));
    EXPECT_EQ(read_bytes(home.data_dir() / "quick_chats.json"), "[]");
    auto copies = set_aside_copies(home.data_dir(), "quick_chats.json");
    ASSERT_EQ(copies.size(), 1U);
    EXPECT_TRUE(fs::is_symlink(copies[0]));
    EXPECT_EQ(fs::read_symlink(copies[0]), elsewhere);
}

// Unlike setting aside, a plain save writes through a link and leaves the link standing.
TEST(StoreFiles, SaveKeepsTheFilesPermissionsAndALinkToTheStoreElsewhere)
{
    test::ScopedDataHome home;
    const auto elsewhere = home.home() / "synced" / "ai_edit_presets.json";
    write_bytes(elsewhere, "[]");
    // Neither 0600 here nor 0640 below is the 0644 that a new file gets under the usual umask of
    // 022, so a save that puts a new file in place without carrying the mode over is caught.
    fs::permissions(elsewhere, fs::perms(0600));
    fs::create_directories(home.data_dir());
    fs::create_symlink(elsewhere, home.data_dir() / "ai_edit_presets.json");
    write_bytes(home.data_dir() / "quick_chats.json", "[]");
    fs::permissions(home.data_dir() / "quick_chats.json", fs::perms(0640));

    test::CallHarness harness;
    ASSERT_TRUE(harness.call("save_ai_edit_presets", { { "data", "[1]" } }));
    ASSERT_TRUE(harness.call("save_chats", { { "data", "[2]" } }));

    // Renaming a new file onto the link's own path would have replaced the link, so the save has
    // to work at the path it points to.
    EXPECT_TRUE(fs::is_symlink(home.data_dir() / "ai_edit_presets.json"));
    EXPECT_EQ(read_bytes(elsewhere), "[1]");
    EXPECT_EQ(fs::status(elsewhere).permissions(), fs::perms(0600));
    EXPECT_EQ(fs::status(home.data_dir() / "quick_chats.json").permissions(), fs::perms(0640));
    EXPECT_EQ(harness.call("load_ai_edit_presets").value(), "[1]");
}

// An immutable file cannot be renamed, even by root, which is how this test makes setting the
// unusable store aside fail.
class ImmutableFlag {
public:
    // Failure is kept in m_set and not thrown, because setting the flag needs a privilege and a
    // file system that supports it. Callers must check set() before relying on it.
    explicit ImmutableFlag(const fs::path& file)
        : m_file(file)
    {
        m_set = change(FS_IMMUTABLE_FL);
    }
    // An immutable file cannot be deleted either, so declare this object after the ScopedDataHome:
    // it is then destroyed first, and the flag is cleared before the folder is cleaned up.
    ~ImmutableFlag()
    {
        if (m_set)
            change(0);
    }
    bool set() const { return m_set; }

private:
    // Sets the whole flag word and adds nothing to what was there, so change(0) clears the other
    // flags as well.
    bool change(int flags)
    {
        // Read-only access is enough for the ioctl and is needed for the second call, since an
        // immutable file can no longer be opened for writing.
        const int fd = ::open(m_file.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return false;
        const bool changed = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
        ::close(fd);
        return changed;
    }
    fs::path m_file;
    bool m_set = false;
};

TEST(StoreFiles, SaveFailsAndOverwritesNothingWhenTheUnusableStoreCannotBeSetAside)
{
    test::ScopedDataHome home;
    const auto file = home.data_dir() / "workspace_chats.json";
    write_bytes(file, "[{\"broken\"");
    ImmutableFlag immutable(file);
    if (!immutable.set())
        GTEST_SKIP() << "this file system or user cannot mark files immutable";
    test::CallHarness harness;
    auto result = harness.call("save_workspace_chats", { { "data", "[]" }, { "keepUnreadable", true } });
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "Operation not permitted (os error 1)");
    EXPECT_EQ(read_bytes(file), "[{\"broken\"");
    // One entry means that neither a temporary file nor a partial copy remains after the failure.
    EXPECT_EQ(folder_entries(home.data_dir()), std::vector<std::string>{ "workspace_chats.json" });
}

TEST(OpenLocalPath, HandsThePathToTheOpenerUnchecked)
{
    test::CallHarness harness;
    // The path does not exist, yet the call succeeds: RecordingApp only notes it down, so an
    // existence check in the command would show up as an error here.
    auto result = harness.call("open_local_path", { { "path", "/no/such/place" } });
    ASSERT_TRUE(result) << result.error();
    EXPECT_TRUE(result->is_null());
    EXPECT_EQ(harness.app().opened(), std::vector<std::string>{ "/no/such/place" });
    EXPECT_FALSE(harness.call("open_local_path"));
    EXPECT_EQ(harness.app().opened().size(), 1U) << "a call without a path must not reach the opener";
}

} // namespace
} // namespace tolvane
