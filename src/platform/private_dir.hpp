#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace tolvane::platform {

// A fresh folder of this user only (mkdtemp, mode 0700) under the system's temporary folder, for the
// files of one operation. Removed with everything in it when the object goes away, unless `keep` was
// called. Owned by one caller.
class PrivateDir {
public:
    // The error is the system's description of the failure.
    static std::expected<PrivateDir, std::string> create();

    // The same, named "tolvane-<kind>-<pid>-<start time>-XXXXXX" after this process, so that a later
    // run can tell the folder of a program that was killed from one still in use
    // (remove_orphaned_private_dirs). For folders that must not outlive the program.
    static std::expected<PrivateDir, std::string> create_owned(std::string_view kind);

    PrivateDir(PrivateDir&& other) noexcept;
    PrivateDir& operator=(PrivateDir&&) = delete;
    PrivateDir(const PrivateDir&) = delete;
    PrivateDir& operator=(const PrivateDir&) = delete;
    ~PrivateDir();

    const std::filesystem::path& path() const { return m_path; }
    // Leaves the folder in place when the object goes away.
    void keep() { m_keep = true; }

private:
    explicit PrivateDir(std::filesystem::path path)
        : m_path(std::move(path))
    {
    }
    std::filesystem::path m_path;
    bool m_keep = false;
};

// Removes, with everything in them, the folders that create_owned made for `kind` in the system's
// temporary folder whose program has ended: no process runs with that pid and start time. Only
// folders of this user with exactly that form of name are looked at; nothing else is touched.
void remove_orphaned_private_dirs(std::string_view kind);

} // namespace tolvane::platform
