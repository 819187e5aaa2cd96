/*
 * Fetches, unpacks and waits for the model server in blocking steps that share only files on disk.
 * The path from download_bundle is meant for extract_bundle, which unpacks without looking at the
 * digest again, so the order matters. Between extraction and wait_for_ollama the caller has to
 * start the server.
 */
#include "runtime/ollama/bundle_install.hpp"

#include "platform/file_io.hpp"
#include "runtime/ollama/health_check.hpp"
#include "runtime/ollama/install_sources.hpp"
#include "runtime/ollama/owned_process.hpp"

#include <chrono>
#include <system_error>
#include <thread>

namespace tolvane::ollama {
namespace {

using namespace std::chrono_literals;

// The bundle carries the server and its GPU libraries: a few gigabytes at most.
constexpr std::uint64_t BUNDLE_MAX_BYTES = 8ULL << 30;

} // namespace

std::expected<std::filesystem::path, std::string> download_bundle(const std::filesystem::path& dir,
    const DownloadProgress& progress, const std::function<void(std::uint64_t)>& downloaded)
{
    const InstallSources sources = install_sources();
    const auto bundle = dir / "ollama-linux-amd64.tgz";
    auto saved = download_to_file(sources.bundle_url, bundle, { BUNDLE_MAX_BYTES, 300s }, progress);
    if (!saved)
        return std::unexpected(saved.error());
    if (downloaded)
        downloaded(saved->size);
    // The digest was computed while the body was being written, so the archive is not read again.
    // Failed downloads have already removed their own file, which leaves only a mismatch to clean
    // up here.
    if (saved->sha256_hex != sources.bundle_sha256) {
        std::error_code ignored;
        std::filesystem::remove(bundle, ignored);
        return std::unexpected(std::string("The downloaded Ollama bundle does not match its pinned SHA-256 digest"));
    }
    return bundle;
}

std::expected<platform::ExitCode, std::string> extract_bundle(const std::filesystem::path& bundle)
{
    const auto per_user = per_user_ollama_path();
    if (!per_user)
        return std::unexpected(platform::os_error_text(ENOENT));
    // Two steps up from the program: ~/.local/bin/ollama gives ~/.local.
    const auto prefix = per_user->parent_path().parent_path();
    std::error_code error;
    std::filesystem::create_directories(prefix, error);
    if (error)
        return std::unexpected(error.message());
    // A non-zero exit status still arrives as a value, so callers must check it.
    return platform::run_and_wait("tar", { "-xzf", bundle.string(), "-C", prefix.string(), "--no-same-owner" });
}

bool wait_for_ollama()
{
    for (int round = 0; round < 30; ++round) {
        std::this_thread::sleep_for(1s);
        if (ollama_health_check())
            return true;
    }
    return false;
}

} // namespace tolvane::ollama
