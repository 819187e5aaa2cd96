#include "platform/instance_lock.hpp"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <system_error>
#include <unistd.h>

namespace tolvane::platform {
namespace {

// A descriptor of the lock file, or -1. The lock needs no right to write: when the file may not be
// opened for writing (a mode that refuses this user, a folder in its place), a read-only descriptor
// takes the same lock, so a second instance is still kept out. The read-only open never creates and
// never waits (a named pipe in the file's place).
int open_lock_file(const std::filesystem::path& file)
{
    const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd >= 0)
        return fd;
    return ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
}

} // namespace

InstanceLock take_instance_lock(const std::filesystem::path& folder)
{
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error)
        return InstanceLock::Unavailable;
    const int fd = open_lock_file(folder / INSTANCE_LOCK_NAME);
    if (fd < 0)
        return InstanceLock::Unavailable;
    while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EINTR)
            continue;
        const bool held = errno == EWOULDBLOCK;
        ::close(fd);
        return held ? InstanceLock::HeldElsewhere : InstanceLock::Unavailable;
    }
    // The descriptor stays open on purpose: closing it would release the lock.
    return InstanceLock::Taken;
}

} // namespace tolvane::platform
