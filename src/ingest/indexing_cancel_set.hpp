#pragma once

#include <string>
#include <string_view>

// The process-wide set of file paths whose indexing the page has cancelled. Long indexing commands
// test it between units of work and stop with "indexing_cancelled". Paths compare byte for byte.
// Any thread may call these; each holds the set's one lock for a single lookup or change.
namespace tolvane::ingest {

void cancel_indexing(std::string_view path);
void clear_indexing_cancel(std::string_view path);
bool is_indexing_cancelled(std::string_view path);

} // namespace tolvane::ingest
