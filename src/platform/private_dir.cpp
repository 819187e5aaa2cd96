/*
 * Makes temporary folders and ties each to an object whose destructor deletes the whole tree. A
 * folder made by create_owned also carries its process's pid and start time in its name, and that
 * name is the only record of the owner. A later run reads the name back, looks the process up in
 * /proc and deletes the folder when the owner is gone. The code that writes the name and the code
 * that parses it must therefore change together.
 */
#include "platform/private_dir.hpp"

#include "platform/file_io.hpp"
#include "platform/process.hpp"

#include <fmt/format.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <limits>
#include <optional>
#include <system_error>

namespace tolvane::platform {

namespace {

constexpr std::string_view PRIVATE_DIR_PREFIX = "tolvane-";

std::expected<std::filesystem::path, std::string> make_private_dir(const std::string& name_start)
{
    std::error_code error;
    auto base = std::filesystem::temp_directory_path(error);
    if (error)
        return std::unexpected(error.message());
    std::string pattern = (base / (name_start + "XXXXXX")).string();
    // mkdtemp replaces the six X's in place, so the pattern must be writable and afterwards holds
    // the real name.
    if (::mkdtemp(pattern.data()) == nullptr)
        return std::unexpected(os_error_text(errno));
    return std::filesystem::path(pattern);
}

// "tolvane-<kind>-<pid>-<start time>-", naming the process that owns the folder.
std::string owned_name_start(std::string_view kind, ProcessId pid, std::uint64_t start_time)
{
    return fmt::format("{}{}-{}-{}-", PRIVATE_DIR_PREFIX, kind, pid, start_time);
}

std::optional<std::uint64_t> decimal(std::string_view text)
{
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc{} || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

// The pid alone is not enough, as the system reuses pids; the start time tells a later process
// with the same pid apart.
struct Owner {
    ProcessId pid;
    std::uint64_t start_time;
};

// The owner that a name made by create_owned for `kind` carries, or none for any other name.
std::optional<Owner> owner_in_name(std::string_view name, std::string_view kind)
{
    const std::string start = fmt::format("{}{}-", PRIVATE_DIR_PREFIX, kind);
    if (!name.starts_with(start))
        return std::nullopt;
    // For kind "audio", "tolvane-audio-4321-987654-aB3xY9" leaves "4321-987654-aB3xY9": pid_end is
    // 4, time_end is 11, and 6 characters remain, the length of the part mkdtemp fills in.
    name.remove_prefix(start.size());
    const auto pid_end = name.find('-');
    const auto time_end = pid_end == std::string_view::npos ? pid_end : name.find('-', pid_end + 1);
    if (time_end == std::string_view::npos || name.size() - time_end - 1 != 6)
        return std::nullopt;
    const auto pid = decimal(name.substr(0, pid_end));
    const auto start_time = decimal(name.substr(pid_end + 1, time_end - pid_end - 1));
    const auto unique = name.substr(time_end + 1);
    // The range is checked before the cast below, which could otherwise turn a huge number into
    // the pid of some other process.
    if (!pid || !start_time || *pid == 0 || *pid > std::numeric_limits<ProcessId>::max()
        || !std::ranges::all_of(unique, [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; }))
        return std::nullopt;
    return Owner{ static_cast<ProcessId>(*pid), *start_time };
}

// A zombie counts as ended, although /proc still lists it.
bool still_runs(const Owner& owner)
{
    const auto process = read_process(owner.pid);
    return process && is_running(*process) && process->start_time == owner.start_time;
}

} // namespace

std::expected<PrivateDir, std::string> PrivateDir::create()
{
    auto path = make_private_dir(std::string(PRIVATE_DIR_PREFIX));
    if (!path)
        return std::unexpected(path.error());
    return PrivateDir(std::move(*path));
}

std::expected<PrivateDir, std::string> PrivateDir::create_owned(std::string_view kind)
{
    // The start time comes from read_process, as it does in still_runs, so the two values compare
    // exactly.
    const auto self = read_process(static_cast<ProcessId>(::getpid()));
    if (!self)
        return std::unexpected(std::string("this process cannot be read in /proc"));
    auto path = make_private_dir(owned_name_start(kind, static_cast<ProcessId>(::getpid()), self->start_time));
    if (!path)
        return std::unexpected(path.error());
    return PrivateDir(std::move(*path));
}

void remove_orphaned_private_dirs(std::string_view kind)
{
    std::error_code error;
    const auto base = std::filesystem::temp_directory_path(error);
    if (error)
        return;
    const uid_t user = ::getuid();
    for (std::filesystem::directory_iterator it(base, error), end; !error && it != end; it.increment(error)) {
        const auto owner = owner_in_name(it->path().filename().string(), kind);
        struct stat status { };
        // lstat does not follow links, so a symbolic link with a fitting name is no folder here
        // and stays. The name is tested first, which spares other entries the system calls.
        if (!owner || ::lstat(it->path().c_str(), &status) != 0 || !S_ISDIR(status.st_mode) || status.st_uid != user
            || still_runs(*owner))
            continue;
        std::error_code ignored;
        std::filesystem::remove_all(it->path(), ignored);
    }
}

PrivateDir::PrivateDir(PrivateDir&& other) noexcept
    : m_path(std::move(other.m_path))
    , m_keep(other.m_keep)
{
    // A moved-from path has no guaranteed value; clearing it keeps the old object's destructor
    // from deleting the folder that now belongs to the new one.
    other.m_path.clear();
}

PrivateDir::~PrivateDir()
{
    if (m_keep || m_path.empty())
        return;
    // A destructor has no way to report a failure, so what cannot be removed stays behind.
    std::error_code ignored;
    std::filesystem::remove_all(m_path, ignored);
}

} // namespace tolvane::platform
