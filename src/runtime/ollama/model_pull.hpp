#pragma once

#include "core/app_handle.hpp"
#include "core/http_client.hpp"

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include <expected>
#include <string>
#include <string_view>

// Pulling a model into the local model server and passing its streamed status lines on to the page.
namespace tolvane::ollama {

// The error text that tells the page the disk is full.
inline constexpr std::string_view DISK_SPACE_ERROR = "Tolvane_ERR:disk_space";

// True when `text` names a full disk: after ASCII lower-casing it contains "no space left on device",
// "not enough space on the disk", "enospc" or "disk full".
bool classify_disk_full(std::string_view text);

// Reads a pull's status stream to its end: every line that parses as JSON is emitted as `event` with
// the value as payload, in order, each before the next piece is read; blank and non-JSON lines are
// skipped; a line whose "error" member is a text ends the pull with that text (mapped to
// DISK_SPACE_ERROR when `map_disk_full` and it names a full disk). A body that breaks off ends with the
// client's error text (mapped the same way); a body that ends, even mid-line, is a success.
boost::asio::awaitable<std::expected<void, std::string>> relay_pull_stream(
    http::Response& response, std::string_view event, AppHandle& app, bool map_disk_full);

// `pull_model`: pulls `name` exactly as given, emitting "model-pull-progress" per status line. Errors
// that name a full disk, wherever they come from, become DISK_SPACE_ERROR; a failure status otherwise
// answers "Pull failed: HTTP <status text>".
boost::asio::awaitable<std::expected<void, std::string>> pull_model(
    boost::asio::any_io_executor executor, AppHandle& app, std::string name);

} // namespace tolvane::ollama
