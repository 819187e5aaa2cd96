#include "platform/regular_file.hpp"

#include "platform/file_io.hpp"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace tolvane::platform {
namespace {

std::string not_regular_text(mode_t mode)
{
    if (S_ISFIFO(mode))
        return "Not a regular file (a named pipe)";
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return "Not a regular file (a device)";
    if (S_ISSOCK(mode))
        return "Not a regular file (a socket)";
    return "Not a regular file";
}

} // namespace

std::expected<RegularFile, std::string> RegularFile::open(const std::filesystem::path& file)
{
    const int fd = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        // A socket (or a device without a driver) cannot be opened at all; it is named for what it
        // is, as a pipe or a device that opens is below.
        const int error = errno;
        struct stat status { };
        if (error == ENXIO && ::stat(file.c_str(), &status) == 0 && !S_ISREG(status.st_mode)
            && !S_ISDIR(status.st_mode))
            return std::unexpected(not_regular_text(status.st_mode));
        return std::unexpected(os_error_text(error));
    }
    RegularFile opened(fd, 0);
    struct stat status { };
    if (::fstat(fd, &status) != 0)
        return std::unexpected(os_error_text(errno));
    // A folder keeps the text its read has always failed with.
    if (S_ISDIR(status.st_mode))
        return std::unexpected(os_error_text(EISDIR));
    if (!S_ISREG(status.st_mode))
        return std::unexpected(not_regular_text(status.st_mode));
    // Reads of a regular file never wait anyway; blocking mode spares odd file systems an EAGAIN.
    if (const int flags = ::fcntl(fd, F_GETFL); flags >= 0)
        ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    opened.m_size = static_cast<std::uint64_t>(status.st_size);
    return opened;
}

RegularFile::RegularFile(int fd, std::uint64_t size)
    : m_fd(fd)
    , m_size(size)
{
}

RegularFile::RegularFile(RegularFile&& other) noexcept
    : m_fd(std::exchange(other.m_fd, -1))
    , m_size(other.m_size)
{
}

RegularFile::~RegularFile()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

std::expected<std::string, std::string> RegularFile::read_all()
{
    std::string content;
    content.resize(static_cast<std::size_t>(m_size));
    std::size_t filled = 0;
    while (filled < content.size()) {
        const ssize_t count
            = ::pread(m_fd, content.data() + filled, content.size() - filled, static_cast<off_t>(filled));
        if (count < 0) {
            if (errno == EINTR)
                continue;
            return std::unexpected(os_error_text(errno));
        }
        if (count == 0)
            break;
        filled += static_cast<std::size_t>(count);
    }
    content.resize(filled);
    return content;
}

std::string RegularFile::reopen_name() const
{
    return "/proc/self/fd/" + std::to_string(m_fd);
}

} // namespace tolvane::platform
