#pragma once

#include <string>

namespace tolvane::ollama {

// Where the model server's installation files come from: the build settings, except that tests
// may point the script and the bundle at a loopback server through the test overrides
// TOLVANE_TEST_OLLAMA_SCRIPT_URL, TOLVANE_TEST_OLLAMA_BUNDLE_URL and TOLVANE_TEST_OLLAMA_BUNDLE_SHA256.
// An override is honoured only when its address is plain http to 127.0.0.1, so it can never send
// the program to another machine; the bundle's digest override only together with its address.
struct InstallSources {
    std::string script_url;
    std::string bundle_url;
    std::string bundle_sha256; // 64 lower-case hex digits
    std::string download_page_url;
};

InstallSources install_sources();

} // namespace tolvane::ollama
