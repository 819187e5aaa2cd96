#include "shell/event_listeners.hpp"
#include "shell/path_facility.hpp"

#include <gtest/gtest.h>

namespace tolvane::shell {
namespace {

TEST(PathJoin, JoinsLikeTheFileSystem)
{
    const struct {
        nlohmann::json parts;
        const char* joined;
    } cases[] = {
        { { "/home/user/Tolvane Local Exports", "Notes.docx" }, "/home/user/Tolvane Local Exports/Notes.docx" },
        { { "/home/user/", "Notes.pdf" }, "/home/user/Notes.pdf" },
        { { "/home/user", "/etc/passwd" }, "/etc/passwd" },
        { { "relative", "file.txt" }, "relative/file.txt" },
        { nlohmann::json::array(), "" },
    };
    for (const auto& c : cases) {
        const auto joined = path_join({ { "paths", c.parts } });
        ASSERT_TRUE(joined) << c.parts;
        EXPECT_EQ(*joined, c.joined);
    }
}

TEST(PathJoin, RejectsArgumentsOfTheWrongShape)
{
    EXPECT_EQ(path_join(nlohmann::json::object()).error(), "missing required key paths");
    EXPECT_FALSE(path_join({ { "paths", "a/b" } }));
    EXPECT_FALSE(path_join({ { "paths", { "a", 3 } } }));
}

TEST(PathDirname, GivesTheFolderOfTheChosenFile)
{
    const struct {
        const char* path;
        const char* parent;
    } cases[] = {
        { "/home/user/Exports/Report.docx", "/home/user/Exports" },
        { "/home/user/Exports/", "/home/user" },
        { "/Report.pdf", "/" },
        { "dir/file", "dir" },
    };
    for (const auto& c : cases) {
        const auto parent = path_dirname({ { "path", c.path } });
        ASSERT_TRUE(parent) << c.path;
        EXPECT_EQ(*parent, c.parent) << c.path;
    }
    for (const char* orphan : { "/", "file.txt", "" })
        EXPECT_EQ(path_dirname({ { "path", orphan } }).error(), "Path does not have a parent") << orphan;
    EXPECT_FALSE(path_dirname({ { "path", nullptr } }));
}

TEST(EventListeners, OnlyListenedEventsAreWantedUntilTheLastListenerLeaves)
{
    EventListeners listeners;
    const auto first = listeners.listen({ { "event", "ollama-chunk" } });
    const auto second = listeners.listen({ { "event", "ollama-chunk" } });
    ASSERT_TRUE(first && second);
    EXPECT_NE(*first, *second);
    EXPECT_TRUE(listeners.wanted("ollama-chunk"));
    EXPECT_FALSE(listeners.wanted("ollama-done"));
    EXPECT_TRUE(listeners.unlisten({ { "event", "ollama-chunk" }, { "eventId", *first } }));
    EXPECT_TRUE(listeners.wanted("ollama-chunk"));
    EXPECT_TRUE(listeners.unlisten({ { "event", "ollama-chunk" }, { "eventId", *second } }));
    EXPECT_FALSE(listeners.wanted("ollama-chunk"));
    EXPECT_TRUE(listeners.unlisten({ { "event", "ollama-chunk" }, { "eventId", 999 } }));
    EXPECT_FALSE(listeners.listen({ { "event", "" } }));
    EXPECT_FALSE(listeners.unlisten({ { "event", "x" }, { "eventId", -1 } }));
}

} // namespace
} // namespace tolvane::shell
