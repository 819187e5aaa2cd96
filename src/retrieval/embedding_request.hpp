#pragma once

#include "core/http_client.hpp"

#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include <expected>
#include <span>
#include <string>

namespace tolvane::retrieval {

// POSTs the texts to the model server's embedding route and answers the whole reply as JSON, or the
// error text: the client's own for no response or an unreadable body, "Embed request failed: HTTP "
// with the status for a failure status (its body is not read).
boost::asio::awaitable<std::expected<nlohmann::json, std::string>> request_embeddings(
    http::Client& client, std::span<const std::string> texts);

} // namespace tolvane::retrieval
