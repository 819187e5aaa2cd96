#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

// The process-wide set of file paths whose indexing the page has cancelled. Long indexing commands
// test it between units of work and stop with "indexing_cancelled". Paths compare byte for byte.
// Any thread may call these; each holds the set's one lock for a single lookup or change.
namespace tolvane::ingest {

void cancel_indexing(std::string_view path);
void clear_indexing_cancel(std::string_view path);
bool is_indexing_cancelled(std::string_view path);

// Runs `on_cancel` when the path is cancelled while the watch lives: a step that waits on a peer (an
// embedding request) ends then, not at its next test point. The call comes on the cancelling thread,
// after the set's lock is released, and may still come while the watch is being destroyed, so the
// callback owns what it touches. A path already cancelled when the watch starts does not call it:
// the step's own test points find that one. Made and destroyed by one thread.
class IndexingCancelWatch {
public:
    IndexingCancelWatch(std::string path, std::function<void()> on_cancel);
    ~IndexingCancelWatch();
    IndexingCancelWatch(const IndexingCancelWatch&) = delete;
    IndexingCancelWatch& operator=(const IndexingCancelWatch&) = delete;

private:
    std::string m_path;
    std::shared_ptr<const std::function<void()>> m_on_cancel;
};

} // namespace tolvane::ingest
