#include "chat/export_files.hpp"

#include "core/unicode_text.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <random>
#include <system_error>
#include <utility>

namespace tolvane::chat {
namespace {

namespace fs = std::filesystem;

std::string system_text(int error)
{
    return std::system_category().message(error);
}

// Owns the temporary file until it has been renamed into place; removes it on every other way out.
class TempFile {
public:
    TempFile(fs::path path, int fd)
        : m_path(std::move(path))
        , m_fd(fd)
    {
    }
    ~TempFile()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        if (!m_committed)
            ::unlink(m_path.c_str());
    }
    TempFile(TempFile&& other) noexcept
        : m_path(std::move(other.m_path))
        , m_fd(std::exchange(other.m_fd, -1))
        , m_committed(std::exchange(other.m_committed, true))
    {
    }
    TempFile& operator=(TempFile&&) = delete;

    int fd() const { return m_fd; }
    const fs::path& path() const { return m_path; }
    // Closes the descriptor, reporting the error that a delayed write may surface only here.
    int close()
    {
        const int result = ::close(std::exchange(m_fd, -1));
        return result == 0 ? 0 : errno;
    }
    void committed() { m_committed = true; }

private:
    fs::path m_path;
    int m_fd;
    bool m_committed = false;
};

std::expected<TempFile, int> create_temp_beside(const fs::path& target)
{
    static std::atomic<unsigned> counter{ 0 };
    std::random_device seed;
    for (int attempt = 0; attempt < 16; ++attempt) {
        const std::string name = "." + target.filename().string() + ".tolvane-" + std::to_string(::getpid()) + "-"
            + std::to_string(counter.fetch_add(1)) + "-" + std::to_string(seed());
        fs::path path = target.parent_path() / name;
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0)
            return TempFile(std::move(path), fd);
        if (errno != EEXIST)
            return std::unexpected(errno);
    }
    return std::unexpected(EEXIST);
}

int write_all(int fd, std::span<const std::uint8_t> bytes)
{
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        bytes = bytes.subspan(static_cast<std::size_t>(written));
    }
    return 0;
}

// A replaced file keeps its permission bits, as it would when overwritten in place.
void keep_mode_of_existing(const fs::path& target, int fd)
{
    struct stat existing { };
    if (::stat(target.c_str(), &existing) == 0 && S_ISREG(existing.st_mode))
        ::fchmod(fd, existing.st_mode & 07777);
}

} // namespace

std::expected<std::string, std::string> prepare_export_dir(
    const std::optional<std::string>& preferred, const std::optional<fs::path>& documents)
{
    if (preferred && !unicode::trim_white_space(*preferred).empty()) {
        std::error_code error;
        if (fs::is_directory(fs::path(*preferred), error))
            return *preferred;
    }
    if (!documents)
        return std::unexpected(std::string("Documents folder unavailable"));
    const fs::path folder = *documents / "Tolvane Local Exports";
    std::error_code error;
    fs::create_directories(folder, error);
    if (error)
        return std::unexpected(error.message());
    return unicode::decode_utf8_lossy(folder.string());
}

std::expected<void, std::string> write_binary_file(const fs::path& path, std::span<const std::uint8_t> bytes)
{
    auto temp = create_temp_beside(path);
    if (!temp)
        return std::unexpected(system_text(temp.error()));
    keep_mode_of_existing(path, temp->fd());
    if (const int error = write_all(temp->fd(), bytes))
        return std::unexpected(system_text(error));
    if (::fsync(temp->fd()) != 0)
        return std::unexpected(system_text(errno));
    if (const int error = temp->close())
        return std::unexpected(system_text(error));
    if (::rename(temp->path().c_str(), path.c_str()) != 0)
        return std::unexpected(system_text(errno));
    temp->committed();
    return {};
}

} // namespace tolvane::chat
