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
// takes the same lock. The read-only open never creates and never waits (a named pipe in the file's
// place).
int open_lock_file(const std::filesystem::path& file)
{
    const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd >= 0)
        return fd;
    return ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
}

// Locks `fd` for good, or closes it. A descriptor of -1 is Unavailable.
InstanceLock lock_for_good(int fd)
{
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

} // namespace

InstanceLock take_instance_lock(const std::filesystem::path& folder)
{
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error)
        return InstanceLock::Unavailable;
    // The folder itself is locked first: whatever stands at the lock file's path (a file this user
    // may not open, a socket, a dangling link), the folder can be opened and locked, so a second
    // instance is kept out.
    const int folder_fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const InstanceLock on_folder = lock_for_good(folder_fd);
    if (on_folder == InstanceLock::HeldElsewhere)
        return on_folder;
    // Earlier versions lock only the lock file, so a running one of them is found there.
    const InstanceLock on_file = lock_for_good(open_lock_file(folder / INSTANCE_LOCK_NAME));
    if (on_file == InstanceLock::HeldElsewhere) {
        if (on_folder == InstanceLock::Taken)
            ::close(folder_fd);
        return on_file;
    }
    return on_folder == InstanceLock::Taken ? on_folder : on_file;
}

} // namespace tolvane::platform
