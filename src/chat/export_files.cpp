#include "chat/export_files.hpp"

#include "core/unicode_text.hpp"
#include "platform/file_io.hpp"

#include <string_view>
#include <system_error>

namespace tolvane::chat {
namespace {

namespace fs = std::filesystem;

std::string system_text(int error)
{
    return std::system_category().message(error);
}

} // namespace

std::expected<std::string, std::string> prepare_export_dir(
    const std::optional<std::string>& preferred, const std::optional<fs::path>& documents)
{
    // A NUL character ends a path for the file system, so a folder named with one would be checked
    // cut short; no folder's name holds one.
    if (preferred && !unicode::trim_white_space(*preferred).empty() && !preferred->contains('\0')) {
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
    // An export cut short by a killed program left its temporary file here; the next one clears it.
    platform::remove_stale_temporaries(platform::final_target(path).parent_path());
    const std::string_view data(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    auto target = platform::link_destination(path);
    if (!target)
        return std::unexpected(system_text(target.error()));
    if (auto written = platform::write_and_rename(*target, data); !written)
        return std::unexpected(system_text(written.error()));
    return {};
}

} // namespace tolvane::chat
