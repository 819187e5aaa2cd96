#include "platform/store_files.hpp"

#include "core/unicode_text.hpp"
#include "platform/data_folder.hpp"
#include "platform/file_io.hpp"

#include <nlohmann/json.hpp>

#include <array>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <set>

namespace tolvane::platform {
namespace {

constexpr std::string_view LEGACY_QUICK_CHATS_FILE = "chats.json";
constexpr std::string_view UNREADABLE_SUFFIX = ".unreadable";

struct StoreInfo {
    std::string_view file_name;
    std::string_view fallback;
};

StoreInfo info(Store store)
{
    switch (store) {
    case Store::QuickChats:
        return { "quick_chats.json", "[]" };
    case Store::WorkspaceChats:
        return { "workspace_chats.json", "[]" };
    case Store::WorkspaceDocuments:
        return { "workspace_documents.json", R"({"collectedItems":[],"documents":[]})" };
    case Store::AiEditPresets:
        return { "ai_edit_presets.json", "[]" };
    }
    return {};
}

// The file's text, none when it does not exist.
std::expected<std::optional<std::string>, std::string> read_text(const std::filesystem::path& file)
{
    auto bytes = read_whole_file(file);
    if (bytes && *bytes && !unicode::is_valid_utf8(**bytes))
        return std::unexpected(std::string("stream did not contain valid UTF-8"));
    return bytes;
}

// Before a run's first save of a store replaces its file, a file that the page could not have
// loaded (unreadable, not UTF-8, not JSON) is renamed aside: the page then started from the fallback
// and is about to write over data that may still be recoverable by hand. The files already checked
// in this run are remembered by path, so later saves cost nothing extra.
class FirstSaveGuard {
public:
    std::expected<void, std::string> check(const std::filesystem::path& file)
    {
        std::lock_guard lock(m_mutex);
        if (m_checked.contains(file))
            return {};
        if (!usable_or_absent(file)) {
            if (auto moved = set_aside(file, UNREADABLE_SUFFIX); !moved)
                return std::unexpected(moved.error());
        }
        m_checked.insert(file);
        return {};
    }

private:
    static bool usable_or_absent(const std::filesystem::path& file)
    {
        auto text = read_text(file);
        if (!text)
            return false;
        return !*text || nlohmann::json::accept(**text);
    }

    std::mutex m_mutex;
    std::set<std::filesystem::path> m_checked;
};

FirstSaveGuard& first_save_guard()
{
    static FirstSaveGuard guard;
    return guard;
}

} // namespace

std::expected<std::filesystem::path, std::string> store_path(Store store)
{
    auto folder = tolvane_data_dir();
    if (!folder)
        return folder;
    return *folder / info(store).file_name;
}

std::expected<std::string, std::string> load_store(Store store)
{
    auto path = store_path(store);
    if (!path)
        return std::unexpected(path.error());
    auto text = read_text(*path);
    if (!text)
        return std::unexpected(text.error());
    if (*text)
        return std::move(**text);
    if (store == Store::QuickChats) {
        auto legacy = read_text(path->parent_path() / LEGACY_QUICK_CHATS_FILE);
        if (!legacy)
            return std::unexpected(legacy.error());
        if (*legacy)
            return std::move(**legacy);
    }
    return std::string(info(store).fallback);
}

std::expected<void, std::string> save_store(Store store, std::string_view data)
{
    auto path = store_path(store);
    if (!path)
        return std::unexpected(path.error());
    if (auto created = create_folders(path->parent_path()); !created)
        return created;
    const auto file = final_target(*path);
    if (auto checked = first_save_guard().check(file); !checked)
        return checked;
    return replace_file_atomically(file, data);
}

namespace {

struct SaveOrder {
    std::atomic<std::uint64_t> issued{ 0 };
    std::mutex writing;
    std::uint64_t written = 0; // guarded by `writing`
};

SaveOrder& save_order(Store store)
{
    static std::array<SaveOrder, 4> orders;
    return orders.at(static_cast<std::size_t>(store));
}

// The saves of every store that have taken their ticket and not yet ended.
struct OpenSaves {
    std::mutex mutex;
    std::condition_variable ended;
    std::uint64_t count = 0; // guarded by `mutex`
};

OpenSaves& open_saves()
{
    static OpenSaves saves;
    return saves;
}

// Ends one open save when it leaves scope, however its write went.
struct SaveEnd {
    SaveEnd() = default;
    SaveEnd(const SaveEnd&) = delete;
    SaveEnd& operator=(const SaveEnd&) = delete;
    ~SaveEnd()
    {
        auto& saves = open_saves();
        {
            std::lock_guard lock(saves.mutex);
            --saves.count;
        }
        saves.ended.notify_all();
    }
};

} // namespace

std::uint64_t take_save_ticket(Store store)
{
    {
        auto& saves = open_saves();
        std::lock_guard lock(saves.mutex);
        ++saves.count;
    }
    return ++save_order(store).issued;
}

std::expected<bool, std::string> save_store_in_order(Store store, std::uint64_t ticket, std::string_view data)
{
    const SaveEnd end;
    auto& order = save_order(store);
    std::lock_guard lock(order.writing);
    if (ticket < order.written)
        return false;
    if (auto saved = save_store(store, data); !saved)
        return std::unexpected(saved.error());
    order.written = ticket;
    return true;
}

bool wait_for_open_saves(std::chrono::milliseconds limit)
{
    auto& saves = open_saves();
    std::unique_lock lock(saves.mutex);
    return saves.ended.wait_for(lock, limit, [&saves] { return saves.count == 0; });
}

} // namespace tolvane::platform
