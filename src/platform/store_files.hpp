#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

// The page's four JSON store files in the data folder. The back end never interprets their content:
// a load gives the file's text, a save makes the file hold exactly the given text. Saves replace the
// file atomically. The page's first save after a failed load asks to keep the old file: whatever it
// holds is renamed aside (a link itself, never its target) before the new file is written, so that
// no save ever destroys a store the page failed to load.
// Called from the thread that dispatches commands; a small internal lock makes any thread safe.
namespace tolvane::platform {

enum class Store { QuickChats, WorkspaceChats, WorkspaceDocuments, AiEditPresets };

// "<data folder>/<file name of the store>", or "Cannot locate app data directory".
std::expected<std::filesystem::path, std::string> store_path(Store store);

// The store's text; the store's fallback text when its file does not exist. The quick chats fall
// back to the older "chats.json" first, which is read but never written.
std::expected<std::string, std::string> load_store(Store store);

// Whether a save first renames the store's present file to "<name>.unreadable-<milliseconds>".
enum class KeepOld { No, Yes };

// Makes the store's file hold exactly `data`, creating the data folder when needed.
std::expected<void, std::string> save_store(Store store, std::string_view data, KeepOld keep_old = KeepOld::No);

// Saves written on worker threads, kept in the order they were asked for. A save takes its ticket
// on the thread that receives the calls, in their order; `save_store_in_order` then writes it only
// when no later ticket of that store has been written yet, so the file always ends with the newest
// value whichever write runs first. Answers true when it wrote, false when a later save had.
std::uint64_t take_save_ticket(Store store);
std::expected<bool, std::string> save_store_in_order(
    Store store, std::uint64_t ticket, std::string_view data, KeepOld keep_old = KeepOld::No);

// The newest ticket the store's saves have taken (0 before the first), and whether every save of the
// store up to that ticket has ended: a load that the page asked for after some saves reads the file
// only once those saves have ended, so that it sees the last of them.
std::uint64_t newest_save_ticket(Store store);
bool saves_ended_up_to(Store store, std::uint64_t ticket);

// Waits until every save that has taken its ticket has ended (written, dropped as older, or
// failed): the program calls it before it exits so that the last value the page sent is on disk.
// Every ticket taken must be handed to `save_store_in_order`, which always ends.
void wait_for_open_saves();

} // namespace tolvane::platform
