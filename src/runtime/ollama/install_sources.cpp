/*
 * Puts together the addresses and digest of the installation files, starting from the build
 * settings and replacing the script and the bundle separately when their environment variables
 * pass the prefix check.
 */
#include "runtime/ollama/install_sources.hpp"

#include "tolvane/ollama_install_settings.hpp"

#include <cstdlib>
#include <optional>

namespace tolvane::ollama {
namespace {

std::optional<std::string> loopback_override(const char* name)
{
    const char* value = std::getenv(name);
    if (value == nullptr)
        return std::nullopt;
    const std::string text(value);
    // The prefix ends in a colon, so an address without an explicit port is ignored and the build
    // setting stays.
    if (!text.starts_with("http://127.0.0.1:"))
        return std::nullopt;
    return text;
}

} // namespace

InstallSources install_sources()
{
    InstallSources sources{ settings::INSTALL_SCRIPT_URL, settings::BUNDLE_URL, settings::BUNDLE_SHA256,
        settings::DOWNLOAD_PAGE_URL };
    if (auto script = loopback_override("TOLVANE_TEST_OLLAMA_SCRIPT_URL"))
        sources.script_url = std::move(*script);
    if (auto bundle = loopback_override("TOLVANE_TEST_OLLAMA_BUNDLE_URL")) {
        // Address and digest change together, because the built-in digest describes the built-in
        // bundle.
        sources.bundle_url = std::move(*bundle);
        const char* digest = std::getenv("TOLVANE_TEST_OLLAMA_BUNDLE_SHA256");
        sources.bundle_sha256 = digest != nullptr ? digest : "";
    }
    return sources;
}

} // namespace tolvane::ollama
