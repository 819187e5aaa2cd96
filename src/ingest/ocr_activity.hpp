#pragma once

#include <filesystem>
#include <string_view>

namespace tolvane::platform {
class CapturedChild;
}

// The OCR work running in the whole process: the engine children and the private folders that hold
// page images. When the window closes, `end_ocr_work` ends every child and removes every folder, so
// no document image outlives the program; work that asks to start later is refused. Any thread.
namespace tolvane::ingest {

// Registers a running child; false (and the child is ended at once) when the program is closing.
bool track_child(platform::CapturedChild& child);
void untrack_child(platform::CapturedChild& child);

void track_folder(const std::filesystem::path& folder);
void untrack_folder(const std::filesystem::path& folder);

void end_ocr_work();

// What the private folders of page images are named after ("tolvane-ocr-<pid>-..."), so that
// remove_orphaned_ocr_folders can tell those of a program that is gone.
inline constexpr std::string_view OCR_FOLDER_KIND = "ocr";

// Removes the page-image folders that a killed program left in the temporary folder; the folders of
// running programs stay. Called once at start-up.
void remove_orphaned_ocr_folders();

} // namespace tolvane::ingest
