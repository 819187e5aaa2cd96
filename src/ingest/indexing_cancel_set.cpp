/*
 * Holds the cancelled paths and the callbacks that wait on them in one object behind one mutex.
 * Cancelling a path records it and collects its callbacks under the lock, then runs them outside
 * it. The mark stays until it is cleared, so a later run on the same path finds itself cancelled
 * unless `clear_indexing_cancel` came first.
 */
#include "ingest/indexing_cancel_set.hpp"

#include <algorithm>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace tolvane::ingest {
namespace {

using Callback = std::shared_ptr<const std::function<void()>>;

class IndexingCancelSet {
public:
    // Answers the callbacks watching the path, to be called once the lock is released.
    std::vector<Callback> insert(std::string_view path)
    {
        std::lock_guard lock(m_mutex);
        // A path cancelled twice is stored once, but its callbacks are answered, and so run, both
        // times.
        m_paths.emplace(path);
        std::vector<Callback> watching;
        // Copies the shared pointers, so a callback outlives a watch that is destroyed before the
        // call is made.
        for (auto [it, end] = m_watches.equal_range(path); it != end; ++it)
            watching.push_back(it->second);
        return watching;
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
    void watch(const std::string& path, Callback on_cancel)
    {
        std::lock_guard lock(m_mutex);
        m_watches.emplace(path, std::move(on_cancel));
    }
    void unwatch(const std::string& path, const Callback& on_cancel)
    {
        std::lock_guard lock(m_mutex);
        auto [first, end] = m_watches.equal_range(path);
        // Several watches may share a path; comparing pointers removes just the entry of this
        // watch.
        if (auto found = std::find_if(first, end, [&](const auto& entry) { return entry.second == on_cancel; });
            found != end)
            m_watches.erase(found);
    }

private:
    mutable std::mutex m_mutex;
    std::set<std::string, std::less<>> m_paths;
    std::multimap<std::string, Callback, std::less<>> m_watches;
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
    // With the lock released, a callback may itself use the cancel set without deadlock.
    for (const Callback& on_cancel : cancel_set().insert(path))
        (*on_cancel)();
}

void clear_indexing_cancel(std::string_view path)
{
    cancel_set().erase(path);
}

bool is_indexing_cancelled(std::string_view path)
{
    return cancel_set().contains(path);
}

IndexingCancelWatch::IndexingCancelWatch(std::string path, std::function<void()> on_cancel)
    : m_path(std::move(path))
    , m_on_cancel(std::make_shared<const std::function<void()>>(std::move(on_cancel)))
{
    cancel_set().watch(m_path, m_on_cancel);
}

IndexingCancelWatch::~IndexingCancelWatch()
{
    cancel_set().unwatch(m_path, m_on_cancel);
}

} // namespace tolvane::ingest
