#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include <expected>
#include <string>
#include <vector>

// Listing, removing and unloading the models of the local model server. Each call builds its own
// HTTP client and connection and shares nothing with other calls; any number may run at once on the
// executor they are given.
namespace tolvane::ollama {

// The "name" texts of the elements of the "models" array of a /api/tags answer, in order; elements
// without a text name are skipped, empty and repeated names are kept. A value that is not an object
// with a "models" array gives no names.
std::vector<std::string> collect_model_names(const nlohmann::json& tags);

// The installed models. A failure status of the server answers an empty list; no answer, or a body
// that cannot be read or is not JSON, answers the client's error text.
boost::asio::awaitable<std::expected<std::vector<std::string>, std::string>> list_models(
    boost::asio::any_io_executor executor);

// Deletes `name` exactly as given. A failure status answers "Remove failed: HTTP <status text>".
boost::asio::awaitable<std::expected<void, std::string>> remove_model(
    boost::asio::any_io_executor executor, std::string name);

// Asks the server to release `model` from memory, within 2 s to connect and 5 s in all. Never fails:
// the answer and every failure are dropped unread. The empty name sends nothing.
boost::asio::awaitable<void> unload_model(boost::asio::any_io_executor executor, std::string model);

} // namespace tolvane::ollama
