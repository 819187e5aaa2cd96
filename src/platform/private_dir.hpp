#pragma once

#include <expected>
#include <filesystem>
#include <string>

namespace tolvane::platform {

// A fresh folder of this user only (mkdtemp, mode 0700) under the system's temporary folder, for the
// files of one operation. Removed with everything in it when the object goes away, unless `keep` was
// called. Owned by one caller.
class PrivateDir {
public:
    // The error is the system's description of the failure.
    static std::expected<PrivateDir, std::string> create();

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

} // namespace tolvane::platform
