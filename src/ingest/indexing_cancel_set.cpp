#include "ingest/indexing_cancel_set.hpp"

#include <functional>
#include <mutex>
#include <set>
#include <string>

namespace tolvane::ingest {
namespace {

class IndexingCancelSet {
public:
    void insert(std::string_view path)
    {
        std::lock_guard lock(m_mutex);
        m_paths.emplace(path);
    }
    void erase(std::string_view path)
    {
        std::lock_guard lock(m_mutex);
        if (auto found = m_paths.find(path); found != m_paths.end())
            m_paths.erase(found);
    }
    bool contains(std::string_view path) const
    {
        std::lock_guard lock(m_mutex);
        return m_paths.contains(path);
    }

private:
    mutable std::mutex m_mutex;
    std::set<std::string, std::less<>> m_paths;
};

// Created on first use and never destroyed, so a command still running at exit can test it safely.
IndexingCancelSet& cancel_set()
{
    static auto* set = new IndexingCancelSet();
    return *set;
}

} // namespace

void cancel_indexing(std::string_view path)
{
    cancel_set().insert(path);
}

void clear_indexing_cancel(std::string_view path)
{
    cancel_set().erase(path);
}

bool is_indexing_cancelled(std::string_view path)
{
    return cancel_set().contains(path);
}

} // namespace tolvane::ingest
