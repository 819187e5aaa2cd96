#pragma once

#include <filesystem>

// One running program per data folder: every instance takes an advisory lock on a file in the data
// folder before it touches anything else there, and holds it until the process ends. The lock file
// is opened close-on-exec, so child processes (the model server) never keep it.
namespace tolvane::platform {

enum class InstanceLock {
    Taken, // this process holds the lock now
    HeldElsewhere, // another running process holds it
    Unavailable, // the folder or the lock file cannot be created or opened; nothing is held
};

inline constexpr const char* INSTANCE_LOCK_NAME = "instance.lock";

// Takes the lock on "<folder>/instance.lock", creating the folder and the file when needed. An
// existing lock file is opened, never changed: read-only when it may not be written (or is a folder),
// which locks the same. The lock lives as long as the process.
InstanceLock take_instance_lock(const std::filesystem::path& folder);

} // namespace tolvane::platform
