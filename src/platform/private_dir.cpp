#include "platform/private_dir.hpp"

#include "platform/file_io.hpp"

#include <stdlib.h>

#include <cerrno>
#include <system_error>

namespace tolvane::platform {

std::expected<PrivateDir, std::string> PrivateDir::create()
{
    std::error_code error;
    auto base = std::filesystem::temp_directory_path(error);
    if (error)
        return std::unexpected(error.message());
    std::string pattern = (base / "tolvane-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr)
        return std::unexpected(os_error_text(errno));
    return PrivateDir(std::filesystem::path(pattern));
}

PrivateDir::PrivateDir(PrivateDir&& other) noexcept
    : m_path(std::move(other.m_path))
    , m_keep(other.m_keep)
{
    other.m_path.clear();
}

PrivateDir::~PrivateDir()
{
    if (m_keep || m_path.empty())
        return;
    std::error_code ignored;
    std::filesystem::remove_all(m_path, ignored);
}

} // namespace tolvane::platform
