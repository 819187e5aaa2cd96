/*
 * Runs the install commands end to end through test::CallHarness and compares their results, the
 * events they send and what they leave on disk. The Installation fixture serves the script and the
 * bundle from loopback, makes the code use them through environment overrides, and points TMPDIR
 * at a private folder. A test first serves what it needs and then makes the call; a path that was
 * never served answers 404, which is how failed fetches are produced. The tests without the
 * fixture check which addresses may be used at all.
 */
#include "runtime/ollama/file_download.hpp"
#include "runtime/ollama/install_sources.hpp"
#include "runtime/runtime_fixture.hpp"
#include "support/call_harness.hpp"

#include <fstream>
#include <map>
#include <random>

namespace tolvane::ollama {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using test::LoopbackServer;
using test::ScopedEnv;

// Serves fixed files over HTTP: path -> full response bytes.
class FileServer {
public:
    FileServer()
        : m_server([this](int fd, const std::string& request) {
            // The path lies between the first two spaces of the request: for "GET /install.sh
            // HTTP/1.1" start is 4 and the result is "/install.sh".
            const auto start = request.find(' ') + 1;
            const std::string path = request.substr(start, request.find(' ', start) - start);
            // Held through the write as well as the lookup, so put() cannot replace a response
            // while it is being sent.
            std::lock_guard lock(m_mutex);
            const auto found = m_responses.find(path);
            LoopbackServer::write_all(
                fd, found != m_responses.end() ? found->second : test::http_response(404, "Not Found", ""));
        })
    {
    }
    // A second call for the same path replaces the response, which lets one test serve several
    // bodies in turn.
    void put(const std::string& path, std::string response)
    {
        std::lock_guard lock(m_mutex);
        m_responses[path] = std::move(response);
    }
    std::string url(const std::string& path) const { return "http://" + m_server.address() + path; }

private:
    std::mutex m_mutex;
    std::map<std::string, std::string> m_responses;
    // Declared last, so it is built after the mutex and the map that its handler uses, and
    // destroyed before them.
    LoopbackServer m_server;
};

// Reads in binary mode, so the bytes can be compared with what was served. A file that cannot be
// opened gives an empty string.
std::string read_file(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Takes the first 64 characters that sha256sum prints, which are the hexadecimal digest; the file
// name after them is not read. The array has one more byte, zeroed, to end the string. A shorter
// output gives an empty string.
std::string sha256_of(const std::filesystem::path& path)
{
    std::string command = "sha256sum '" + path.string() + "'";
    std::FILE* pipe = ::popen(command.c_str(), "r");
    char digest[65] = {};
    const bool read = pipe != nullptr && std::fread(digest, 1, 64, pipe) == 64;
    if (pipe != nullptr)
        ::pclose(pipe);
    return read ? std::string(digest) : std::string();
}

// The fixed seed makes the bytes the same in each run, so a failure can be repeated. Each byte is
// the low eight bits of one generated number.
std::string random_bytes(std::size_t size)
{
    std::mt19937 generator(7);
    std::string bytes(size, '\0');
    for (char& byte : bytes)
        byte = static_cast<char>(generator());
    return bytes;
}

// The installation world: the fixture's, plus a private temporary folder (to see that nothing is
// left in it) and a file server for the script and the bundle.
class Installation : public test::RuntimeFixture {
protected:
    Installation()
        : m_tmpdir("TMPDIR", m_tmp.path().string())
        , m_script_url("TOLVANE_TEST_OLLAMA_SCRIPT_URL", m_files.url("/install.sh"))
        , m_bundle_url("TOLVANE_TEST_OLLAMA_BUNDLE_URL", m_files.url("/ollama-linux-amd64.tgz"))
    {
    }

    void serve_script(const std::string& script)
    {
        m_files.put("/install.sh", test::http_response(200, "OK", script, "text/plain"));
    }

    // Serves `body` as the bundle (with or without a Content-Length) and pins `digest` for it.
    void serve_bundle(const std::string& body, const std::string& digest, bool announce_length = true)
    {
        // With no Content-Length the client learns the end of the body only from the close of the
        // connection, and cannot know the total beforehand.
        m_files.put("/ollama-linux-amd64.tgz",
            announce_length ? test::http_response(200, "OK", body, "application/gzip")
                            : "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + body);
        // emplace destroys the previous ScopedEnv before it builds the next one, so repeated calls
        // in one test do not nest their overrides.
        m_digest.emplace("TOLVANE_TEST_OLLAMA_BUNDLE_SHA256", digest);
    }

    // A real bundle: the fake server program under bin/ and a library under lib/ollama/.
    std::pair<std::string, std::string> make_bundle()
    {
        test::TempDir staging;
        std::filesystem::create_directories(staging.path() / "bin");
        std::filesystem::create_directories(staging.path() / "lib" / "ollama");
        std::filesystem::copy_file(
            std::filesystem::path(TOLVANE_FAKE_BIN_DIR) / "ollama", staging.path() / "bin" / "ollama");
        std::ofstream(staging.path() / "lib" / "ollama" / "libstub.so") << "stub";
        const auto archive = m_tmp.path() / "built.tgz";
        EXPECT_EQ(
            platform::run_and_wait("tar", { "-czf", archive.string(), "-C", staging.path().string(), "bin", "lib" }),
            0);
        // The digest is taken from the archive while it still exists. The file is then removed,
        // because it lies in the folder that temp_folder_is_empty() inspects.
        std::pair<std::string, std::string> bundle{ read_file(archive), sha256_of(archive) };
        std::filesystem::remove(archive);
        return bundle;
    }

    // Adds a failure naming each leftover, at any depth, so that a failed test shows what stayed
    // behind and not just a false.
    bool temp_folder_is_empty() const
    {
        for (const auto& entry : std::filesystem::recursive_directory_iterator(m_tmp.path()))
            ADD_FAILURE() << "left behind: " << entry.path();
        return std::filesystem::is_empty(m_tmp.path());
    }
    const std::filesystem::path& temp_folder() const { return m_tmp.path(); }

    // Must come before the address overrides below: their initialisers ask it for its URLs.
    FileServer m_files;

private:
    // Declared before m_tmpdir, which needs its path, and so destroyed after it: TMPDIR stops
    // naming the folder before the folder's own object goes.
    test::TempDir m_tmp;
    ScopedEnv m_tmpdir;
    ScopedEnv m_script_url;
    ScopedEnv m_bundle_url;
    // Empty until serve_bundle() is called; a test that serves no bundle pins no digest.
    std::optional<ScopedEnv> m_digest;
};

// Stands for a model server that is already running, so that an install finds an answer and has no
// reason to start one. The object is built directly in the caller's variable, with no move.
LoopbackServer answering_model_server()
{
    return LoopbackServer([](int fd, const std::string&) {
        LoopbackServer::write_all(fd, test::http_response(200, "OK", R"({"models":[]})"));
    });
}

TEST_F(Installation, ScriptLinesFromBothStreamsAndTheirStagesArriveInOrder)
{
    // Covers the awkward kinds of line: blank ones, bytes that are not text, a carriage return
    // before the line feed, spaces at both ends and a last line with no line feed. The two streams
    // are mixed to show that their order is kept.
    serve_script("echo '>>> Downloading ollama-linux-amd64.tgz'\n"
                 "echo 'Installing ollama to /usr/local' >&2\n"
                 "echo '   '\n"
                 "echo ''\n"
                 "printf '\\377\\376 not text\\n'\n"
                 "printf 'WARNING: please START OLLAMA yourself\\r\\n' >&2\n"
                 "echo 'Download and install done'\n"
                 "echo '  plain line  '\n"
                 "printf 'last line without feed'\n");
    auto server = answering_model_server();
    ScopedEnv address("TOLVANE_MODEL_SERVER", server.address());
    test::CallHarness harness;
    EXPECT_EQ(harness.call("install_ollama_powershell", json::object(), 30s), json(nullptr));

    // A stage follows the line that caused it. The match ignores case ("START OLLAMA" gives
    // starting), and a line naming both download and install counts as downloading. The blank
    // lines and the one that is not text leave no event, and the others arrive trimmed.
    const std::vector<std::pair<std::string, json>> expected = {
        { "ps-install-stage", "preparing" },
        { "ps-install-line", ">>> Downloading ollama-linux-amd64.tgz" },
        { "ps-install-stage", "downloading" },
        { "ps-install-line", "Installing ollama to /usr/local" },
        { "ps-install-stage", "installing" },
        { "ps-install-line", "WARNING: please START OLLAMA yourself" },
        { "ps-install-stage", "starting" },
        { "ps-install-line", "Download and install done" },
        { "ps-install-stage", "downloading" },
        { "ps-install-line", "plain line" },
        { "ps-install-line", "last line without feed" },
        { "ps-install-stage", "checking" },
    };
    std::vector<std::pair<std::string, json>> seen;
    for (const auto& event : harness.app().events())
        seen.emplace_back(event.name, event.payload);
    EXPECT_EQ(seen, expected);
    EXPECT_FALSE(owned_ollama_process().owned);
    EXPECT_TRUE(temp_folder_is_empty());
}

TEST_F(Installation, FailingScriptReportsItsCodeAndStartsNothing)
{
    // The printed line alone brings the "starting" stage, so that stage as the last one does not
    // mean that a server was started. The missing "checking" shows that the run ended at the exit
    // code.
    serve_script("echo 'START OLLAMA'\nexit 1\n");
    test::CallHarness harness;
    EXPECT_EQ(harness.call("install_ollama_powershell", json::object(), 30s),
        std::unexpected(std::string("Install script exited with code 1")));
    EXPECT_TRUE(harness.app().events_named("ps-install-stage").back().payload == "starting");
    for (const auto& event : harness.app().events_named("ps-install-stage"))
        EXPECT_NE(event.payload, "checking");
    EXPECT_FALSE(owned_ollama_process().owned);
    EXPECT_TRUE(temp_folder_is_empty());
}

TEST_F(Installation, ScriptThatCannotBeFetchedFailsWithTheHttpStatus)
{
    test::CallHarness harness;
    EXPECT_EQ(harness.call("install_ollama_powershell", json::object(), 30s),
        std::unexpected(std::string("Download failed: HTTP 404 Not Found")));
    // Nothing was served, so the run ends at the fetch. A second event would mean that it went on
    // to a script line or a later stage.
    EXPECT_EQ(harness.app().events().size(), 1U);
}

TEST_F(Installation, ServerIsStartedAndOwnedWhenNoneAnswersAfterTheScript)
{
    serve_script("echo 'Install complete.'\n");
    test::CallHarness harness;
    EXPECT_EQ(harness.call("install_ollama_powershell", json::object(), 60s), json(nullptr));
    // The script's own line may bring a stage too, so only the last two are compared, counted from
    // the end. The size check keeps that index from wrapping below zero.
    const auto stages = harness.app().events_named("ps-install-stage");
    ASSERT_GE(stages.size(), 2U);
    EXPECT_EQ(stages[stages.size() - 2].payload, "checking");
    EXPECT_EQ(stages.back().payload, "starting");
    ASSERT_TRUE(owned_ollama_process().owned);
    const auto pid = track(owned_ollama_process().pid);
    EXPECT_EQ(marker(), std::to_string(pid));
    EXPECT_TRUE(is_live_ollama_serve(pid));
}

TEST_F(Installation, AStartThatThrowsAnswersTheNotRespondingText)
{
    serve_script("echo 'Install complete.'\n");
    test::CallHarness harness;
    // The "starting" stage is sent by the final start of the server, after the script.
    harness.app().throw_on("ps-install-stage", "starting");
    // The caller gets this fixed text, not the text of the exception.
    EXPECT_EQ(harness.call("install_ollama_powershell", json::object(), 60s),
        std::unexpected(std::string("Ollama installed but not responding. You may need to launch Ollama manually.")));
}

TEST_F(Installation, SilentInstallChecksExtractsAndStartsThePerUserCopy)
{
    const auto [bundle, digest] = make_bundle();
    serve_bundle(bundle, digest);
    // No "ollama" on PATH: only the extracted per-user copy can be started.
    ScopedEnv path("PATH", "/usr/bin:/bin");
    test::CallHarness harness;
    EXPECT_EQ(harness.call("install_ollama_silent", json::object(), 60s), json(nullptr));

    const auto per_user = home() / ".local" / "bin" / "ollama";
    EXPECT_TRUE(std::filesystem::exists(home() / ".local" / "lib" / "ollama" / "libstub.so"));
    ASSERT_TRUE(owned_ollama_process().owned);
    const auto pid = track(owned_ollama_process().pid);
    // The exe link in /proc names the file that the process really runs, which proves that the
    // extracted copy was started.
    EXPECT_EQ(std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe"), per_user);

    // A single progress event is expected because the small bundle never reaches the 524,288 bytes
    // that bring an earlier one. If the fake program grows past that size, this list has to
    // change.
    const std::vector<std::pair<std::string, json>> expected = {
        { "ollama-install-stage", "downloading" },
        { "ollama-dl-progress", { { "downloaded", bundle.size() }, { "total", bundle.size() } } },
        { "ollama-install-stage", "installing" },
        { "ollama-install-stage", "starting" },
    };
    std::vector<std::pair<std::string, json>> seen;
    for (const auto& event : harness.app().events())
        seen.emplace_back(event.name, event.payload);
    EXPECT_EQ(seen, expected);
    EXPECT_TRUE(temp_folder_is_empty());
}

TEST_F(Installation, BundleWithAnotherDigestIsDeletedAndNeverExtracted)
{
    // The archive itself is sound, so nothing but the digest check can keep it from being
    // extracted.
    const auto [bundle, digest] = make_bundle();
    serve_bundle(bundle, std::string(64, '0'));
    test::CallHarness harness;
    const auto result = harness.call("install_ollama_silent", json::object(), 60s);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "The downloaded Ollama bundle does not match its pinned SHA-256 digest");
    EXPECT_FALSE(std::filesystem::exists(home() / ".local" / "bin" / "ollama"));
    // One stage means that the run stopped after announcing the download and never came to
    // installing.
    EXPECT_TRUE(harness.app().events_named("ollama-install-stage").size() == 1U);
    EXPECT_TRUE(temp_folder_is_empty());

    // The download command must apply the same check: it gives the same error and leaves no file
    // for the user to open.
    EXPECT_EQ(harness.call("download_ollama_installer", json::object(), 60s), result);
    EXPECT_TRUE(temp_folder_is_empty());
}

TEST_F(Installation, ProgressIsReportedEveryHalfMebibyteAndOnceAtTheEnd)
{
    struct Case {
        std::size_t size;
        bool announce_length;
    };
    for (const Case c : { Case{ 1'048'576, true }, Case{ 1'048'576, false }, Case{ 500'000, true } }) {
        const std::string body = random_bytes(c.size);
        const auto file = temp_folder() / "body";
        // The temporary stream closes at the end of this statement, so all bytes are in the file
        // before its digest is taken.
        std::ofstream(file, std::ios::binary) << body;
        const std::string digest = sha256_of(file);
        std::filesystem::remove(file);
        serve_bundle(body, digest, c.announce_length);
        test::CallHarness harness;
        // Random bytes are no archive: tar fails after the download.
        EXPECT_EQ(harness.call("install_ollama_silent", json::object(), 60s),
            std::unexpected(std::string("Installer exited with code 2")));

        const auto progress = harness.app().events_named("ollama-dl-progress");
        ASSERT_FALSE(progress.empty()) << c.size;
        // Without a Content-Length the total is null in all reports, even the last, when the size
        // is known.
        const json total = c.announce_length ? json(c.size) : json(nullptr);
        std::uint64_t previous = 0;
        // Leaves out the last report, which is sent at the end however few bytes came since the
        // one before. With previous at 0, the first report is measured from the start of the body.
        for (std::size_t i = 0; i + 1 < progress.size(); ++i) {
            const auto downloaded = progress[i].payload["downloaded"].get<std::uint64_t>();
            EXPECT_GE(downloaded - previous, 524'288U);
            EXPECT_EQ(progress[i].payload["total"], total);
            previous = downloaded;
        }
        EXPECT_EQ(progress.back().payload, (json{ { "downloaded", c.size }, { "total", total } }));
        // Pieces arrive in sizes of the transport's choosing, so a report falls at the first piece that
        // completes another 524,288 bytes: one of them fits in a mebibyte, none in 500,000 bytes.
        EXPECT_EQ(progress.size(), c.size == 500'000 ? 1U : 2U) << c.size << " " << c.announce_length;
    }
}

TEST_F(Installation, BundleThatCannotBeFetchedSendsNoProgress)
{
    test::CallHarness harness;
    EXPECT_EQ(harness.call("install_ollama_silent", json::object(), 30s),
        std::unexpected(std::string("Download failed: HTTP 404 Not Found")));
    // The report at the end belongs to a completed download, so a failed fetch must not send even
    // that one.
    EXPECT_TRUE(harness.app().events_named("ollama-dl-progress").empty());
}

TEST_F(Installation, DownloadedInstallerStaysInAPrivateFolder)
{
    const auto [bundle, digest] = make_bundle();
    serve_bundle(bundle, digest);
    test::CallHarness harness;
    const auto result = harness.call("download_ollama_installer", json::object(), 30s);
    ASSERT_TRUE(result) << result.error();
    const std::filesystem::path saved = result->get<std::string>();
    EXPECT_EQ(saved.filename(), "ollama-linux-amd64.tgz");
    // The file sits in a folder of its own directly under TMPDIR. Here the folder is meant to
    // outlive the call, since its path is the command's result.
    EXPECT_EQ(saved.parent_path().parent_path(), temp_folder());
    // Exactly mode 0700: other users can neither list nor enter the folder. The mask leaves out
    // the set-id and sticky bits, which say nothing about that.
    EXPECT_EQ((std::filesystem::status(saved.parent_path()).permissions() & std::filesystem::perms::all),
        std::filesystem::perms::owner_all);
    EXPECT_EQ(read_file(saved), bundle);
    EXPECT_TRUE(harness.app().events().empty());
}

TEST(InstallSources, OpenCommandsUseTheHttpsSettingsAndOverridesNeedLoopback)
{
    ScopedEnv elsewhere("TOLVANE_TEST_OLLAMA_BUNDLE_URL", "http://example.com/ollama-linux-amd64.tgz");
    ScopedEnv digest("TOLVANE_TEST_OLLAMA_BUNDLE_SHA256", std::string(64, '0'));
    const auto sources = install_sources();
    EXPECT_TRUE(sources.bundle_url.starts_with("https://"));
    // A digest override given beside a refused address is dropped with it, so the built-in address
    // keeps its own digest.
    EXPECT_NE(sources.bundle_sha256, std::string(64, '0'));

    test::CallHarness harness;
    EXPECT_EQ(harness.call("open_ollama_download"), json(nullptr));
    EXPECT_EQ(harness.call("open_ollama_installer_url"), json(nullptr));
    EXPECT_EQ(harness.app().opened(), (std::vector<std::string>{ sources.download_page_url, sources.bundle_url }));
}

TEST(DownloadAddresses, OnlyHttpsOrLoopbackHttpAreFetched)
{
    // The host must match as a whole: 127.0.0.1.example.com begins like a loopback address but
    // names another machine. Loopback excuses only plain http, so ftp is refused even there.
    const std::vector<std::pair<std::string, bool>> cases = {
        { "https://ollama.com/install.sh", true },
        { "http://127.0.0.1:8080/x", true },
        { "http://localhost/x", true },
        { "http://ollama.com/install.sh", false },
        { "http://127.0.0.1.example.com/x", false },
        { "ftp://127.0.0.1/x", false },
        { "file:///etc/passwd", false },
        { "not a url", false },
    };
    for (const auto& [url, expected] : cases)
        EXPECT_EQ(is_allowed_download_url(url), expected) << url;
}

} // namespace
} // namespace tolvane::ollama
