/*
 * Reads files whole or up to a limit, and replaces them so that a reader sees either the old
 * content or the new. A replacement is written to a temporary beside the target, synced, closed
 * and renamed over it, and then the folder is synced so that the rename itself survives a crash.
 * Temporaries have a recognisable name and are locked while being written; the cleanup functions
 * find leftovers by that name, and one of them also checks owner, age and lock. Further helpers
 * follow symbolic links and move a file out of the way under a free name.
 */
#include "platform/file_io.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <fcntl.h>
#include <random>
#include <sys/file.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <utility>

namespace tolvane::platform {
namespace {

// Closes a descriptor when the scope ends; the close result matters only after writing, where the
// writer closes explicitly first.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd)
        : m_fd(fd)
    {
    }
    ~FileDescriptor()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    FileDescriptor(FileDescriptor&& other) noexcept
        : m_fd(other.release())
    {
    }
    FileDescriptor& operator=(FileDescriptor&&) = delete;
    int get() const { return m_fd; }
    // Leaves -1 behind, so a released or moved-from object closes nothing.
    int release() { return std::exchange(m_fd, -1); }

private:
    int m_fd;
};

std::unexpected<std::string> os_failure(int error_number)
{
    return std::unexpected(os_error_text(error_number));
}

// 0, or the error number of the write that failed.
int write_all(int fd, std::string_view data)
{
    while (!data.empty()) {
        const ssize_t written = ::write(fd, data.data(), data.size());
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        // A write may take only part of the data: after 4096 of 10000 bytes the loop goes on with
        // the remaining 5904.
        data.remove_prefix(static_cast<std::size_t>(written));
    }
    return 0;
}

std::expected<void, std::string> sync_folder(const std::filesystem::path& folder)
{
    // Syncing a file does not cover its entry in the folder, which is what a rename changes, so
    // the folder is opened and synced itself.
    FileDescriptor fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.get() < 0)
        return os_failure(errno);
    if (::fsync(fd.get()) != 0)
        return os_failure(errno);
    return {};
}

// A name is 9 + 16 + 4 = 29 characters, such as ".tolvane-00000000000000ff.tmp". The function that
// makes names and the one that recognises them share these parts and must stay in step.
constexpr std::string_view TEMPORARY_PREFIX = ".tolvane-";
constexpr std::string_view TEMPORARY_SUFFIX = ".tmp";
constexpr std::size_t TEMPORARY_HEX_DIGITS = 16;

// The test is strict because the cleanup functions delete files on its word. Capital hex digits
// are refused, since names are written in lower case.
bool is_own_temporary_name(std::string_view name)
{
    if (name.size() != TEMPORARY_PREFIX.size() + TEMPORARY_HEX_DIGITS + TEMPORARY_SUFFIX.size()
        || !name.starts_with(TEMPORARY_PREFIX) || !name.ends_with(TEMPORARY_SUFFIX))
        return false;
    const auto digits = name.substr(TEMPORARY_PREFIX.size(), TEMPORARY_HEX_DIGITS);
    return std::ranges::all_of(digits, [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// Opens a new, uniquely named file beside `file` that nobody else can have opened. Its name has a
// fixed length of its own, so a target whose name is as long as the file system allows still works.
std::expected<std::pair<FileDescriptor, std::filesystem::path>, int> create_temporary_beside(
    const std::filesystem::path& file)
{
    // One generator per thread, so concurrent writers draw names without a lock.
    static thread_local std::mt19937_64 generator{ std::random_device{}() };
    for (int attempt = 0; attempt < 100; ++attempt) {
        auto candidate = file;
        candidate.replace_filename(fmt::format("{}{:016x}{}", TEMPORARY_PREFIX, generator(), TEMPORARY_SUFFIX));
        // O_EXCL fails when the name exists, even as a symbolic link, so a clash leads to another
        // name and never to opening someone else's file.
        const int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0)
            return std::pair{ FileDescriptor(fd), std::move(candidate) };
        // Only a clash of names is worth another try; a missing folder or a refused permission
        // would fail the same way again.
        if (errno != EEXIST)
            return std::unexpected(errno);
    }
    return std::unexpected(EEXIST);
}

std::int64_t now_milliseconds()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

} // namespace

std::string os_error_text(int error_number)
{
    // Error 2, for example, reads "No such file or directory (os error 2)".
    return fmt::format("{} (os error {})", std::generic_category().message(error_number), error_number);
}

std::expected<std::optional<std::string>, std::string> read_whole_file(const std::filesystem::path& file)
{
    FileDescriptor fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) {
        // A missing file is no error: it gives an empty optional, while an existing empty file
        // gives an empty string.
        if (errno == ENOENT)
            return std::optional<std::string>{};
        return os_failure(errno);
    }
    std::string content;
    struct stat status { };
    // The size only reserves memory. The loop below reads to the end whatever it says, so a file
    // that grows meanwhile is still read in full.
    if (::fstat(fd.get(), &status) == 0 && S_ISREG(status.st_mode))
        content.reserve(static_cast<std::size_t>(status.st_size));
    char buffer[65536];
    for (;;) {
        const ssize_t count = ::read(fd.get(), buffer, sizeof buffer);
        if (count < 0) {
            if (errno == EINTR)
                continue;
            return os_failure(errno);
        }
        if (count == 0)
            break;
        content.append(buffer, static_cast<std::size_t>(count));
    }
    return std::optional<std::string>(std::move(content));
}

std::optional<std::string> read_small_file(const std::filesystem::path& file, std::size_t max_bytes)
{
    FileDescriptor fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0)
        return std::nullopt;
    std::string content;
    char buffer[4096];
    while (content.size() < max_bytes) {
        // Never asks for more than the limit leaves: with max_bytes at 5000, a full first read of
        // 4096 is followed by a request for 904. A longer file is cut there without notice.
        const std::size_t wanted = std::min(sizeof buffer, max_bytes - content.size());
        const ssize_t count = ::read(fd.get(), buffer, wanted);
        if (count < 0) {
            if (errno == EINTR)
                continue;
            return std::nullopt;
        }
        if (count == 0)
            break;
        content.append(buffer, static_cast<std::size_t>(count));
    }
    return content;
}

std::expected<void, std::string> create_folders(const std::filesystem::path& folder)
{
    // A folder that already exists is not an error.
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error)
        return os_failure(error.value());
    return {};
}

std::expected<void, int> write_and_rename(const std::filesystem::path& file, std::string_view data)
{
    auto created = create_temporary_beside(file);
    if (!created)
        return std::unexpected(created.error());
    auto& [fd, temporary] = *created;
    // Held until the file is renamed or the process ends, however it ends: a temporary that nobody
    // holds is left over (remove_stale_temporaries).
    ::flock(fd.get(), LOCK_EX | LOCK_NB);
    struct stat replaced { };
    // Only an existing regular file passes its permissions on; a new file keeps what the umask
    // leaves of 0666.
    const bool keep_mode = ::stat(file.c_str(), &replaced) == 0 && S_ISREG(replaced.st_mode);

    // The error number arrives by value, so the close and unlink here cannot change what is
    // reported. The descriptor is already released when the failure comes from close or rename.
    auto fail = [&](int error_number) -> std::expected<void, int> {
        if (fd.get() >= 0)
            ::close(fd.release());
        ::unlink(temporary.c_str());
        return std::unexpected(error_number);
    };
    // The old mode is set before the data is written, so the new content of a 0600 file is not
    // first stored under the wider default mode.
    if (keep_mode && ::fchmod(fd.get(), replaced.st_mode & 07777) != 0)
        return fail(errno);
    if (const int error_number = write_all(fd.get(), data); error_number != 0)
        return fail(error_number);
    // The data must be on disk before the rename, or a crash could leave the target's name on an
    // empty or partial file.
    if (::fsync(fd.get()) != 0)
        return fail(errno);
    // Some file systems report a failed write only at close, so its result decides whether the
    // rename may go ahead.
    if (::close(fd.release()) != 0)
        return fail(errno);
    if (::rename(temporary.c_str(), file.c_str()) != 0)
        return fail(errno);
    return {};
}

// Goes by name and file type alone, so it must not run while a write into this folder is under
// way: the temporary would vanish and the rename would fail.
void remove_own_temporaries(const std::filesystem::path& folder)
{
    std::error_code error;
    // A folder that cannot be opened, or an error midway, simply ends the loop; nothing is
    // reported to the caller.
    for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        std::error_code status_error;
        if (is_own_temporary_name(it->path().filename().string()) && it->is_regular_file(status_error))
            ::unlink(it->path().c_str());
    }
}

void remove_stale_temporaries(const std::filesystem::path& folder)
{
    const auto now = std::chrono::system_clock::now();
    const uid_t user = ::getuid();
    std::error_code error;
    for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        if (!is_own_temporary_name(it->path().filename().string()))
            continue;
        // O_NOFOLLOW refuses a symbolic link and O_NONBLOCK keeps the open from waiting on a FIFO
        // with such a name. The checks then use the opened file, not the path.
        FileDescriptor fd(::open(it->path().c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        struct stat status { };
        if (fd.get() < 0 || ::fstat(fd.get(), &status) != 0 || !S_ISREG(status.st_mode) || status.st_uid != user)
            continue;
        const auto modified = std::chrono::system_clock::time_point(
            std::chrono::seconds(status.st_mtim.tv_sec) + std::chrono::nanoseconds(status.st_mtim.tv_nsec));
        // A young file is left alone whatever its lock, which covers the moment between a writer
        // creating its temporary and locking it. For an old one, a refused lock means that someone
        // still holds it.
        if (now - modified < STALE_TEMPORARY_AGE || ::flock(fd.get(), LOCK_EX | LOCK_NB) != 0)
            continue;
        ::unlink(it->path().c_str());
    }
}

std::expected<void, std::string> replace_file_atomically(const std::filesystem::path& file, std::string_view data)
{
    if (auto replaced = write_and_rename(file, data); !replaced)
        return os_failure(replaced.error());
    // An error from here comes after the rename, so the file already has its new content even
    // though the call reports a failure.
    return sync_folder(file.parent_path());
}

std::filesystem::path final_target(const std::filesystem::path& file)
{
    struct stat status { };
    if (::lstat(file.c_str(), &status) != 0 || !S_ISLNK(status.st_mode))
        return file;
    std::error_code error;
    // This needs the whole target to exist, so a dangling or circular link gives back the link's
    // own path.
    auto target = std::filesystem::canonical(file, error);
    return error ? file : target;
}

// Follows the links one at a time and, unlike final_target, does not need the last target to
// exist: a dangling link gives the path its file would have. Links among the parent folders are
// left as they stand.
std::expected<std::filesystem::path, int> link_destination(const std::filesystem::path& file)
{
    constexpr int most_links = 40;
    std::filesystem::path current = file;
    for (int hop = 0;; ++hop) {
        struct stat status { };
        if (::lstat(current.c_str(), &status) != 0 || !S_ISLNK(status.st_mode))
            return current;
        // Forty links are followed and one more gives ELOOP, so a circle of links ends here.
        if (hop == most_links)
            return std::unexpected(ELOOP);
        std::error_code error;
        const std::filesystem::path target = std::filesystem::read_symlink(current, error);
        if (error)
            return std::unexpected(error.value());
        // A relative link counts from the folder that holds it: /a/link pointing to ../b/file
        // becomes /a/../b/file.
        current = target.is_absolute() ? target : current.parent_path() / target;
    }
}

std::expected<std::filesystem::path, std::string> set_aside(const std::filesystem::path& file, std::string_view suffix)
{
    const std::int64_t milliseconds = now_milliseconds();
    for (std::int64_t bump = 0; bump < 1000; ++bump) {
        auto target = file;
        // With suffix ".bad" at millisecond 1000, notes.db becomes notes.db.bad-1000, or
        // notes.db.bad-1001 if that name is taken.
        target.replace_filename(fmt::format("{}{}-{}", file.filename().string(), suffix, milliseconds + bump));
        // RENAME_NOREPLACE makes the check and the rename one step, so a file that appears under
        // the new name meanwhile is not overwritten.
        if (::renameat2(AT_FDCWD, file.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0)
            return target;
        if (errno == EEXIST)
            continue;
        if (errno != EINVAL)
            return os_failure(errno);
        // Some network file systems cannot refuse to replace; look first, then rename.
        struct stat status { };
        // lstat does not follow links, so even a dangling link counts as a taken name.
        if (::lstat(target.c_str(), &status) == 0)
            continue;
        if (::rename(file.c_str(), target.c_str()) == 0)
            return target;
        return os_failure(errno);
    }
    return os_failure(EEXIST);
}

} // namespace tolvane::platform
