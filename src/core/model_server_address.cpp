/*
 * Resolves the model server's host and port from the environment, falling back to the whole
 * standard address when any part of the value fails a check.
 */
#include "core/model_server_address.hpp"

#include <charconv>
#include <cstdlib>
#include <string_view>

namespace tolvane {

std::string ModelServerAddress::base_url() const
{
    return "http://" + host + ":" + std::to_string(port);
}

ModelServerAddress model_server_address()
{
    const ModelServerAddress standard{ "127.0.0.1", 11434 };
    const char* value = std::getenv("TOLVANE_MODEL_SERVER");
    if (value == nullptr)
        return standard;
    const std::string_view text(value);
    // The last colon splits the value, so "[::1]:8080" gives host "[::1]" and port 8080.
    const auto colon = text.rfind(':');
    if (colon == std::string_view::npos || colon == 0)
        return standard;
    std::uint16_t port = 0;
    const auto digits = text.substr(colon + 1);
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), port);
    // Rejects "70000" as out of range and "80x" for its unread tail.
    if (error != std::errc{} || end != digits.data() + digits.size() || port == 0)
        return standard;
    return { std::string(text.substr(0, colon)), port };
}

} // namespace tolvane
