#pragma once

#include "support/scoped_env.hpp"

#include <filesystem>

namespace tolvane::test {

// A fresh private folder under the system's temporary folder, removed with everything in it when the
// object goes away.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return m_path; }

private:
    std::filesystem::path m_path;
};

// Points XDG_DATA_HOME at a fresh folder for one test and restores the old value afterwards.
class ScopedDataHome {
public:
    ScopedDataHome();
    // The program's data folder inside it ("<home>/TolvaneLocal"), not created.
    std::filesystem::path data_dir() const { return m_home.path() / "TolvaneLocal"; }
    const std::filesystem::path& home() const { return m_home.path(); }

private:
    TempDir m_home;
    ScopedEnv m_data_home;
};

} // namespace tolvane::test
