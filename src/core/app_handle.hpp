#pragma once

#include <nlohmann/json.hpp>

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

namespace tolvane {

// What a command body may ask of the running application: send events to the page and hand
// addresses or paths to the desktop. The window shell implements it for the real window; tests
// implement it to capture events. `emit` may be called from any thread, the others from any thread
// too (they do not wait for the desktop).
class AppHandle {
public:
    virtual ~AppHandle() = default;

    // Queues one event for the page; events of one thread arrive in the order they were emitted.
    virtual void emit(std::string_view event, nlohmann::json payload) = 0;

    // Bytes of emitted events that the page has not taken in and drawn yet. A reader of a long stream
    // waits while this is high, so a flood of events cannot outrun the page (see wait_for_page).
    virtual std::size_t undelivered_event_bytes() const { return 0; }

    // Opens an http(s), mailto or tel address with the user's default program.
    virtual std::expected<void, std::string> open_url(const std::string& url) = 0;

    // Opens a local file or folder with the user's default program.
    virtual std::expected<void, std::string> open_path(const std::string& path) = 0;
};

} // namespace tolvane
