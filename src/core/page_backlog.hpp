#pragma once

#include "core/app_handle.hpp"

#include <boost/asio/awaitable.hpp>

#include <cstddef>

namespace tolvane {

// How far the page may fall behind a stream before its reader stops reading. The page counts a batch
// as taken in only once it has drawn it, so this is about what one frame puts on screen: 64 KiB of
// events is far more than any model writes between two frames, while a frame that takes in and lays
// out megabytes at once keeps the window from drawing (and Stop from answering) for seconds.
inline constexpr std::size_t PAGE_BACKLOG_LIMIT = std::size_t{ 64 } << 10;

// Completes once the page's backlog of events is at most `limit` bytes, looking again every few
// milliseconds; at once when it already is. While it waits, the reader reads nothing, so the model
// server's connection fills and the server waits in turn. A cancelled wait ends without an error.
boost::asio::awaitable<void> wait_for_page(const AppHandle& app, std::size_t limit = PAGE_BACKLOG_LIMIT);

} // namespace tolvane
