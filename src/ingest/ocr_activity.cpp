/*
 * Keeps one registry, behind one mutex, of the engine children that are running and the image
 * folders in use. Callers add an entry when the work begins and remove it when it is done; closing
 * sets a flag, kills the children and deletes the folders in one locked step.
 */
#include "ingest/ocr_activity.hpp"

#include "platform/captured_child.hpp"
#include "platform/private_dir.hpp"

#include <mutex>
#include <set>

namespace tolvane::ingest {
namespace {

class OcrActivity {
public:
    bool add(platform::CapturedChild& child)
    {
        std::lock_guard lock(m_mutex);
        // Tested under the lock that `end_all` holds, so a child is either refused here or already
        // in the set when `end_all` walks it.
        if (m_closing) {
            child.kill();
            return false;
        }
        m_children.insert(&child);
        return true;
    }
    void remove(platform::CapturedChild& child)
    {
        std::lock_guard lock(m_mutex);
        m_children.erase(&child);
    }
    void add(const std::filesystem::path& folder)
    {
        std::lock_guard lock(m_mutex);
        m_folders.insert(folder);
    }
    void remove(const std::filesystem::path& folder)
    {
        std::lock_guard lock(m_mutex);
        m_folders.erase(folder);
    }
    void end_all()
    {
        std::lock_guard lock(m_mutex);
        m_closing = true;
        // The entries stay in the set; their owners still untrack them afterwards.
        for (platform::CapturedChild* child : m_children)
            child->kill();
        for (const auto& folder : m_folders) {
            // The error code keeps one folder that cannot be removed from throwing and sparing the
            // rest.
            std::error_code ignored;
            std::filesystem::remove_all(folder, ignored);
        }
    }

private:
    std::mutex m_mutex;
    bool m_closing = false;
    // Not owned: a child must be untracked before it is destroyed.
    std::set<platform::CapturedChild*> m_children;
    std::set<std::filesystem::path> m_folders;
};

// Never destroyed: OCR work may still run on a blocking thread while the process ends.
OcrActivity& activity()
{
    static auto* instance = new OcrActivity();
    return *instance;
}

} // namespace

bool track_child(platform::CapturedChild& child)
{
    return activity().add(child);
}

void untrack_child(platform::CapturedChild& child)
{
    activity().remove(child);
}

void track_folder(const std::filesystem::path& folder)
{
    activity().add(folder);
}

void untrack_folder(const std::filesystem::path& folder)
{
    activity().remove(folder);
}

void end_ocr_work()
{
    activity().end_all();
}

void remove_orphaned_ocr_folders()
{
    platform::remove_orphaned_private_dirs(OCR_FOLDER_KIND);
}

} // namespace tolvane::ingest
