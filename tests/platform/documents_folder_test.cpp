/*
 * Checks how documents_folder finds its answer: the XDG_DOCUMENTS_DIR line of user-dirs.dirs,
 * looked up in XDG_CONFIG_HOME or else in .config under HOME, and Documents under HOME when that
 * line gives nothing usable. Each test builds a ScopedHome first, since it redirects both
 * variables, then writes the config through it and compares the answer.
 */
#include "platform/documents_folder.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

namespace tolvane::platform {
namespace {

namespace fs = std::filesystem;

// Points HOME and XDG_CONFIG_HOME at a fresh folder for one test and restores them afterwards.
class ScopedHome {
public:
    ScopedHome()
        : m_home_env("HOME", m_home.path().string())
        , m_config_env("XDG_CONFIG_HOME", nullptr)
    {
    }
    const fs::path& path() const { return m_home.path(); }
    void user_dirs(const fs::path& config, const std::string& text)
    {
        fs::create_directories(config);
        // Replaces the whole file, so a test can call this again to change the setting.
        std::ofstream(config / "user-dirs.dirs") << text;
    }

private:
    // Must stay the first member: the folder has to exist before HOME is pointed at it, and the
    // variables are restored before it is destroyed.
    test::TempDir m_home;
    test::ScopedEnv m_home_env;
    test::ScopedEnv m_config_env;
};

TEST(DocumentsFolder, ConfiguredFolderWithHomeExpansionWins)
{
    ScopedHome home;
    fs::create_directories(home.path() / "Dokumente");
    // Both folders exist, so the answer shows that the configured one is preferred to the default.
    fs::create_directories(home.path() / "Documents");
    home.user_dirs(home.path() / ".config",
        "# written by xdg-user-dirs-update\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\n"
        "XDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n");
    EXPECT_EQ(documents_folder(), home.path() / "Dokumente");
}

TEST(DocumentsFolder, ConfigHomeVariableAndAbsoluteValueAreHonoured)
{
    ScopedHome home;
    const fs::path elsewhere = home.path() / "elsewhere" / "docs";
    fs::create_directories(elsewhere);
    home.user_dirs(home.path() / "cfg", "XDG_DOCUMENTS_DIR=\"" + elsewhere.string() + "\"\n");
    ::setenv("XDG_CONFIG_HOME", (home.path() / "cfg").c_str(), 1);
    EXPECT_EQ(documents_folder(), elsewhere);
}

// The folder is named whether or not it exists yet, so exports work on a fresh home: only a missing
// HOME leaves nothing to name.
TEST(DocumentsFolder, NamesTheFolderEvenWhenItDoesNotExistYet)
{
    ScopedHome home;
    EXPECT_EQ(documents_folder(), home.path() / "Documents");
    home.user_dirs(home.path() / ".config", "XDG_DOCUMENTS_DIR=\"$HOME/Gone\"\n");
    EXPECT_EQ(documents_folder(), home.path() / "Gone");
    // A relative value is ignored, which brings back the default under HOME.
    home.user_dirs(home.path() / ".config", "XDG_DOCUMENTS_DIR=\"relative/docs\"\n");
    EXPECT_EQ(documents_folder(), home.path() / "Documents");
    // Naming the folder must not create it.
    EXPECT_FALSE(fs::exists(home.path() / "Documents"));
    ::unsetenv("HOME");
    EXPECT_EQ(documents_folder(), std::nullopt);
    ::setenv("HOME", "not/absolute", 1);
    EXPECT_EQ(documents_folder(), std::nullopt);
}

} // namespace
} // namespace tolvane::platform
