/*
 * Loads and saves the text files of four stores, and keeps saves from several threads in the order
 * they were asked for. A caller takes a ticket with take_save_ticket and passes it to
 * save_store_in_order, which writes under the store's own lock unless a newer ticket has been
 * written. Tickets that have not ended sit in one shared record, which saves_ended_up_to and
 * wait_for_open_saves consult. A ticket that is never passed on keeps wait_for_open_saves waiting
 * for ever.
 */
#include "platform/store_files.hpp"

#include "core/unicode_text.hpp"
#include "platform/data_folder.hpp"
#include "platform/file_io.hpp"

#include <array>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <set>
#include <system_error>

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

// symlink_status looks at the link itself, so a link whose target is missing still counts as
// present and is set aside.
bool exists_or_dangles(const std::filesystem::path& file)
{
    std::error_code error;
    return std::filesystem::exists(std::filesystem::symlink_status(file, error));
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
    // Reached only when the store's file is missing: one that fails to read or is not valid UTF-8
    // has already returned its error.
    if (store == Store::QuickChats) {
        auto legacy = read_text(path->parent_path() / LEGACY_QUICK_CHATS_FILE);
        if (!legacy)
            return std::unexpected(legacy.error());
        if (*legacy)
            return std::move(**legacy);
    }
    return std::string(info(store).fallback);
}

std::expected<void, std::string> save_store(Store store, std::string_view data, KeepOld keep_old)
{
    auto path = store_path(store);
    if (!path)
        return std::unexpected(path.error());
    if (auto created = create_folders(path->parent_path()); !created)
        return created;
    if (keep_old == KeepOld::Yes && exists_or_dangles(*path)) {
        if (auto moved = set_aside(*path, UNREADABLE_SUFFIX); !moved)
            return std::unexpected(moved.error());
    }
    return replace_file_atomically(final_target(*path), data);
}

namespace {

struct SaveOrder {
    // Advanced under OpenSaves::mutex but read without it by newest_save_ticket, hence atomic.
    std::atomic<std::uint64_t> issued{ 0 };
    std::mutex writing;
    std::uint64_t written = 0; // guarded by `writing`
};

// The enumerator's value is the index, so a fifth Store needs this array and OpenSaves::tickets
// enlarged, or at() throws.
SaveOrder& save_order(Store store)
{
    static std::array<SaveOrder, 4> orders;
    return orders.at(static_cast<std::size_t>(store));
}

// The saves of every store that have taken their ticket and not yet ended, with their tickets.
struct OpenSaves {
    std::mutex mutex;
    std::condition_variable ended;
    std::uint64_t count = 0; // guarded by `mutex`
    std::array<std::set<std::uint64_t>, 4> tickets; // guarded by `mutex`, one set per store
};

OpenSaves& open_saves()
{
    static OpenSaves saves;
    return saves;
}

// The caller holds `saves.mutex` for as long as it uses the returned reference.
std::set<std::uint64_t>& open_tickets(OpenSaves& saves, Store store)
{
    return saves.tickets.at(static_cast<std::size_t>(store));
}

// Ends one open save when it leaves scope, however its write went.
struct SaveEnd {
    SaveEnd(Store store, std::uint64_t ticket)
        : store(store)
        , ticket(ticket)
    {
    }
    SaveEnd(const SaveEnd&) = delete;
    SaveEnd& operator=(const SaveEnd&) = delete;
    ~SaveEnd()
    {
        auto& saves = open_saves();
        {
            std::lock_guard lock(saves.mutex);
            --saves.count;
            open_tickets(saves, store).erase(ticket);
        }
        saves.ended.notify_all();
    }
    Store store;
    std::uint64_t ticket;
};

} // namespace

std::uint64_t take_save_ticket(Store store)
{
    auto& saves = open_saves();
    std::lock_guard lock(saves.mutex);
    ++saves.count;
    // Numbering and inserting share one lock, so whoever sees this number and then calls
    // saves_ended_up_to finds it in the set until its save ends. The first ticket is 1, above the
    // initial `written` of 0.
    const std::uint64_t ticket = ++save_order(store).issued;
    open_tickets(saves, store).insert(ticket);
    return ticket;
}

std::uint64_t newest_save_ticket(Store store)
{
    return save_order(store).issued.load();
}

bool saves_ended_up_to(Store store, std::uint64_t ticket)
{
    auto& saves = open_saves();
    std::lock_guard lock(saves.mutex);
    const auto& open = open_tickets(saves, store);
    // The set is sorted, so its smallest ticket decides: with 3 and 5 open, the answer is true for
    // 2 and false for 4.
    return open.empty() || *open.begin() > ticket;
}

std::expected<bool, std::string> save_store_in_order(
    Store store, std::uint64_t ticket, std::string_view data, KeepOld keep_old)
{
    // Declared before the lock and so destroyed after it: the ticket ends on every way out, once
    // `writing` is released.
    const SaveEnd end{ store, ticket };
    auto& order = save_order(store);
    std::lock_guard lock(order.writing);
    // If ticket 2 gets the lock before ticket 1, `written` is 2 and the late 1 is dropped.
    if (ticket < order.written)
        return false;
    if (auto saved = save_store(store, data, keep_old); !saved)
        return std::unexpected(saved.error());
    // Set only after a successful write, so a failed save does not make older ones count as
    // outdated.
    order.written = ticket;
    return true;
}

void wait_for_open_saves()
{
    auto& saves = open_saves();
    std::unique_lock lock(saves.mutex);
    saves.ended.wait(lock, [&saves] { return saves.count == 0; });
}

} // namespace tolvane::platform
