/*
 * Checks for a release and installs it by way of a temporary file. check_for_update fetches and
 * parses the manifest; the UpdateInfo it yields is what download_and_install takes. That function
 * parses key and signature, downloads into a PendingFile, verifies it and renames it over the
 * target, in that order. PendingFile owns both the descriptor and the name on disk, so an early
 * return cleans up through its destructor.
 */
#include "updater/updater.hpp"

#include "updater/minisign.hpp"
#include "updater/update_settings.hpp"

#include <fmt/format.h>

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <utility>

namespace tolvane::updater {
namespace {

constexpr std::string_view UPDATE_PATH = "/updates/linux/latest.json";

// Reads errno, so it must be called right after the failed system call, before anything else can
// change it.
std::string system_message(std::string_view what)
{
    return fmt::format("{}: {}", what, std::generic_category().message(errno));
}

// The downloaded file until it is installed: private to this user, removed unless installed.
class PendingFile {
public:
    static std::expected<PendingFile, std::string> create_beside(const std::filesystem::path& target)
    {
        auto pattern = target;
        // A target named "app" gives ".app.update-XXXXXX" in the same folder, where mkostemp fills
        // in the last six characters. The folder matters: rename cannot cross file systems.
        pattern.replace_filename("." + target.filename().string() + ".update-XXXXXX");
        std::string name = pattern.string();
        const int fd = ::mkostemp(name.data(), O_CLOEXEC);
        if (fd < 0)
            return std::unexpected(system_message("the update cannot be stored beside the program"));
        return PendingFile(fd, name);
    }
    // The source is left with -1 and an empty path, so just one object closes and deletes the
    // file.
    PendingFile(PendingFile&& other) noexcept
        : m_fd(std::exchange(other.m_fd, -1))
        , m_path(std::exchange(other.m_path, {}))
    {
    }
    PendingFile& operator=(PendingFile&&) = delete;
    ~PendingFile()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        if (!m_path.empty())
            ::unlink(m_path.c_str());
    }
    int fd() const { return m_fd; }
    const std::filesystem::path& path() const { return m_path; }

    // Gives the file the target's permissions, flushes it and renames it over the target.
    std::expected<void, std::string> install_over(const std::filesystem::path& target)
    {
        struct stat status { };
        // The mask keeps the permission bits and drops the file type: 0100755 becomes 0755. It is
        // read before the rename, while the old target is still there.
        const mode_t mode = ::stat(target.c_str(), &status) == 0 ? (status.st_mode & 07777) : 0755;
        // The data must reach the disk before the rename, or a crash could leave the program's
        // name on an incomplete file.
        if (::fchmod(m_fd, mode) != 0 || ::fsync(m_fd) != 0)
            return std::unexpected(system_message("the update could not be saved"));
        // The descriptor is given up before close, since Linux releases it even when close reports
        // an error and the destructor must not close that number again. Closing before the rename
        // also matters, as a file open for writing cannot be executed.
        const int fd = std::exchange(m_fd, -1);
        if (::close(fd) != 0)
            return std::unexpected(system_message("the update could not be saved"));
        if (::rename(m_path.c_str(), target.c_str()) != 0)
            return std::unexpected(system_message("the update could not replace the program"));
        // From here the destructor has nothing to delete; after a failed rename the path stays set
        // and the temporary file is removed.
        m_path.clear();
        // The rename is done; flushing the folder only makes it survive a power loss.
        if (const int folder = ::open(target.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); folder >= 0) {
            ::fsync(folder);
            ::close(folder);
        }
        return {};
    }

private:
    PendingFile(int fd, std::filesystem::path path)
        : m_fd(fd)
        , m_path(std::move(path))
    {
    }
    int m_fd;
    std::filesystem::path m_path;
};

} // namespace

std::expected<UpdateSettings, std::string> built_in_update_settings()
{
    const std::string_view host = BUILT_IN_UPDATE_HOST;
    const std::string_view key = BUILT_IN_UPDATE_PUBLIC_KEY;
    if (host.empty() || key.empty())
        return std::unexpected(std::string("this build has no update server"));
    // The host is joined as a bare name: the scheme comes from the format and the slash from
    // UPDATE_PATH.
    return UpdateSettings{ fmt::format("https://{}{}", host, UPDATE_PATH), std::string(key) };
}

std::expected<std::optional<UpdateInfo>, std::string> check_for_update(
    std::string_view current_version, const std::string& endpoint)
{
    auto manifest = fetch_text(endpoint, MAX_MANIFEST_BYTES);
    if (!manifest)
        return std::unexpected(manifest.error());
    auto update = parse_manifest(*manifest, current_version);
    if (!update)
        return update;
    if (*update) {
        // Refuses the offer already at the check, so the user is not shown a release whose
        // download would be turned down.
        if (auto allowed = check_update_address((*update)->url); !allowed)
            return std::unexpected(allowed.error());
    }
    return update;
}

std::expected<void, std::string> download_and_install(const UpdateInfo& update,
    const std::filesystem::path& target_executable, std::string_view public_key, const DownloadProgress& progress,
    std::uint64_t max_bytes)
{
    // Key, signature and address are all examined before any file is created or byte downloaded,
    // so malformed input fails early.
    auto key = parse_public_key(public_key);
    if (!key)
        return std::unexpected(key.error());
    auto signature = parse_signature(update.signature);
    if (!signature)
        return std::unexpected(signature.error());
    if (auto allowed = check_update_address(update.url); !allowed)
        return allowed;

    auto pending = PendingFile::create_beside(target_executable);
    if (!pending)
        return std::unexpected(pending.error());
    // The descriptor must still be open afterwards, because install_over sets permissions and
    // flushes through it.
    if (auto downloaded = fetch_to_file(update.url, pending->fd(), max_bytes, progress); !downloaded)
        return downloaded;
    // Reads the file back from disk by its path. Nothing has touched the target yet, so a failure
    // leaves the installed program as it was.
    if (auto verified = verify_file(pending->path(), *signature, *key); !verified)
        return verified;
    return pending->install_over(target_executable);
}

std::expected<std::filesystem::path, std::string> running_executable()
{
    std::error_code error;
    // Linux adds " (deleted)" to this link once the running file has been replaced, so the path
    // has to be taken before an install.
    auto path = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error)
        return std::unexpected(fmt::format("the program's own file cannot be found: {}", error.message()));
    return path;
}

} // namespace tolvane::updater
