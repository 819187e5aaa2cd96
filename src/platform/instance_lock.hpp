#pragma once

#include <filesystem>

// One running program per data folder: every instance takes an advisory lock on the data folder itself
// and on a lock file in it before it touches anything else there, and holds both until the process
// ends. Both are opened close-on-exec, so child processes (the model server) never keep them.
namespace tolvane::platform {

enum class InstanceLock {
    Taken, // this process holds the lock now
    HeldElsewhere, // another running process holds it
    Unavailable, // neither the folder nor the lock file can be created, opened or locked; nothing is held
};

inline constexpr const char* INSTANCE_LOCK_NAME = "instance.lock";

// Locks `folder` (created when needed) and "<folder>/instance.lock", created when needed too. The
// folder's lock keeps a second instance out whatever stands at the lock file's path; the file's lock
// is what an instance of an earlier version takes, so one of those still running is found, and one
// started later kept out. Taken when at least one of the two is locked and neither is held elsewhere;
// an existing lock file is opened, never changed: read-only when it may not be written (or is a
// folder), which locks the same. The locks live as long as the process.
InstanceLock take_instance_lock(const std::filesystem::path& folder);

} // namespace tolvane::platform
