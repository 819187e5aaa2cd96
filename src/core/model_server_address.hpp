#pragma once

#include <cstdint>
#include <string>

namespace tolvane {

// Where the local model server listens. The program always uses 127.0.0.1:11434; tests point it at
// their fake server through the environment variable TOLVANE_MODEL_SERVER ("host:port"), which the
// page has no way to change.
struct ModelServerAddress {
    std::string host;
    std::uint16_t port;
    // "http://host:port" without a trailing slash.
    std::string base_url() const;
};

ModelServerAddress model_server_address();

} // namespace tolvane
