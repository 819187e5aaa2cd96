/*
 * Drives the update check and the installation end to end against a loopback HTTP server, with
 * real minisign signatures and a target program in a temporary folder. publish() serves a program
 * and a manifest that points to it, then returns the UpdateInfo which the install tests pass to
 * download_and_install. After a refused installation, expect_nothing_installed() checks both the
 * old content and the folder listing. The key pairs are shared by the whole suite, while folder,
 * server and target are new for each test. The UpdateSources tests at the end call their functions
 * directly and need no server.
 */
#include "loopback_http_server.hpp"
#include "minisign_fixture.hpp"
#include "support/temp_dir.hpp"
#include "updater/updater.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

extern char** environ;

namespace tolvane::updater {
namespace {

namespace fs = std::filesystem;

const std::string MANIFEST_PATH = "/updates/linux/latest.json";

// m_folder starts with m_target as its single entry, so a test can find a leftover download by
// listing the folder. Tests must not put other files there.
class Install : public test::TwoKeySuite {
protected:
    void SetUp() override
    {
        m_target = m_folder.path() / "tolvane-local";
        test::write_file(m_target, OLD_PROGRAM);
        // write_file gives no execute permission, so the mode is set here to stand for an
        // installed program.
        fs::permissions(m_target, fs::perms(0755));
    }

    // Publishes `program` as release 0.2.0 with `signature` and asks for it as version 0.1.3 would.
    UpdateInfo publish(const std::string& program, const std::string& signature)
    {
        // With no announced length, the server states the body's real size, which the progress
        // test later expects as the total.
        m_server.serve("/download/tolvane-local-0.2.0", { 200, program, std::nullopt });
        // The signature goes into the JSON without escaping. That works for Base64 text and for
        // the empty string, but a quote or backslash in it would break the manifest.
        m_server.serve(MANIFEST_PATH,
            { 200,
                R"({"version":"0.2.0","platforms":{"linux-x86_64":{"url":")"
                    + m_server.url("/download/tolvane-local-0.2.0") + R"(","signature":")" + signature + "\"}}}",
                std::nullopt });
        // The result has two levels: the outer one holds an error or an answer, and the inner one
        // is empty when there is no newer release. Both must be tested before the UpdateInfo is
        // read.
        auto update = check_for_update("0.1.3", m_server.url(MANIFEST_PATH));
        EXPECT_TRUE(update && *update) << (update ? "no update" : update.error());
        // EXPECT_TRUE lets the test go on after a failure, so this line tests both levels again
        // and falls back to an empty UpdateInfo instead of dereferencing nothing.
        return update && *update ? **update : UpdateInfo{};
    }

    void expect_nothing_installed()
    {
        // Comparing the full content also catches a target that was truncated or partly
        // overwritten before the refusal.
        EXPECT_EQ(test::read_file(m_target), OLD_PROGRAM);
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(m_folder.path()))
            names.push_back(entry.path().filename().string());
        EXPECT_EQ(names, std::vector<std::string>{ "tolvane-local" }) << "no temporary file may be left";
    }

    static inline const std::string OLD_PROGRAM = "#!/bin/sh\necho old\n";
    // The padding is one long shell comment. It brings the program to 300,020 bytes (19 + 300,000
    // + 1), far above the 1,000 bytes that the failed-download cases send or allow.
    static inline const std::string NEW_PROGRAM = "#!/bin/sh\necho new\n" + std::string(300'000, '#') + "\n";
    test::TempDir m_folder;
    test::LoopbackHttpServer m_server;
    fs::path m_target;
};

TEST_F(Install, SignedUpdateReplacesTheRunningProgramAndKeepsItExecutable)
{
    // A real running program in place of the target: writing into its file would fail with "Text
    // file busy", so only a rename can replace it.
    fs::copy_file("/bin/sleep", m_target, fs::copy_options::overwrite_existing);
    // posix_spawn takes pointers to non-const char, so the arguments are writable arrays rather
    // than string literals.
    char program[] = "tolvane-local";
    char seconds[] = "60";
    char* argv[] = { program, seconds, nullptr };
    pid_t running = -1;
    ASSERT_EQ(::posix_spawn(&running, m_target.c_str(), nullptr, nullptr, argv, environ), 0);

    const auto update = publish(NEW_PROGRAM, s_keys->sign(NEW_PROGRAM));
    // Each entry pairs the bytes done with the total, which is optional because a server need not
    // announce a length.
    std::vector<std::pair<std::uint64_t, std::optional<std::uint64_t>>> progress;
    auto installed = download_and_install(update, m_target, s_keys->public_key(),
        [&](std::uint64_t done, std::optional<std::uint64_t> total) { progress.emplace_back(done, total); });
    // With WNOHANG, waitpid returns 0 while the child still runs, so this must be read before the
    // kill. The child is then killed and reaped before the assertions on the result, because a
    // failing ASSERT leaves the test at once and would let the process sleep on.
    const bool still_running = ::waitpid(running, nullptr, WNOHANG) == 0;
    ::kill(running, SIGKILL);
    ::waitpid(running, nullptr, 0);

    ASSERT_TRUE(installed) << installed.error();
    EXPECT_TRUE(still_running);
    EXPECT_EQ(test::read_file(m_target), NEW_PROGRAM);
    // The mask limits the comparison to the read, write and execute bits of owner, group and
    // others.
    EXPECT_EQ(fs::status(m_target).permissions() & fs::perms::all, fs::perms(0755));
    ASSERT_FALSE(progress.empty());
    // Equal neighbours are accepted: the count may repeat but must not go back.
    for (std::size_t i = 1; i < progress.size(); ++i)
        EXPECT_LE(progress[i - 1].first, progress[i].first);
    EXPECT_EQ(progress.back().first, NEW_PROGRAM.size());
    EXPECT_EQ(progress.back().second, NEW_PROGRAM.size());
    // One entry means that the target is there and the download's temporary file is gone.
    EXPECT_EQ(std::distance(fs::directory_iterator(m_folder.path()), fs::directory_iterator()), 1);
}

TEST_F(Install, LegacySignatureFormIsInstalledToo)
{
    // The second argument selects the legacy form. The null callback in the next call also shows
    // that progress reporting is optional.
    const auto update = publish(NEW_PROGRAM, s_keys->sign(NEW_PROGRAM, true));
    auto installed = download_and_install(update, m_target, s_keys->public_key(), nullptr);
    ASSERT_TRUE(installed) << installed.error();
    EXPECT_EQ(test::read_file(m_target), NEW_PROGRAM);
}

TEST_F(Install, BadOrMissingSignatureInstallsNothing)
{
    struct Case {
        const char* fault;
        std::string signature;
        const char* error;
    };
    // The same program is served in each case and only the signature differs, so the expected
    // message shows which check refused it. The foreign key's signature is valid for the content
    // and must fail on the key alone.
    const Case cases[] = {
        { "signature of another file", s_keys->sign("something else"),
            "the update's signature does not match the downloaded file" },
        { "signed by a foreign key", s_other_keys->sign(NEW_PROGRAM), "the update was signed with a different key" },
        { "empty signature", "", "the update's signature is not a minisign signature" },
    };
    // The cases share one target. Checking it after each refusal makes sure that the next case
    // starts from the old program again.
    for (const auto& c : cases) {
        const auto update = publish(NEW_PROGRAM, c.signature);
        auto installed = download_and_install(update, m_target, s_keys->public_key(), nullptr);
        ASSERT_FALSE(installed) << c.fault;
        EXPECT_EQ(installed.error(), c.error) << c.fault;
        expect_nothing_installed();
    }
}

TEST_F(Install, FailedDownloadsInstallNothing)
{
    // The update is published once with a good signature. The loop then replaces only the
    // download's route, so a refusal comes from the transfer and not from the manifest.
    const auto update = publish(NEW_PROGRAM, s_keys->sign(NEW_PROGRAM));
    struct Case {
        const char* fault;
        test::CannedResponse response;
        std::uint64_t limit;
        const char* error;
    };
    // The cut-off case announces 300,020 bytes but sends 1,000 before the connection closes. The
    // last case sends only 10 bytes and announces 5,000 against a limit of 1,000, so the announced
    // length alone must cause the refusal. A null error means that only the start of the message
    // is compared.
    const Case cases[] = {
        { "not found", { 404, "gone", std::nullopt }, MAX_DOWNLOAD_BYTES,
            "the update server answered with status 404" },
        { "cut off", { 200, NEW_PROGRAM.substr(0, 1000), NEW_PROGRAM.size() }, MAX_DOWNLOAD_BYTES, nullptr },
        { "larger than allowed", { 200, NEW_PROGRAM, std::nullopt }, 1000,
            "the update server sent more than 1000 bytes" },
        { "announced larger than allowed", { 200, NEW_PROGRAM.substr(0, 10), 5000 }, 1000,
            "the update server sent more than 1000 bytes" },
    };
    for (const auto& c : cases) {
        m_server.serve("/download/tolvane-local-0.2.0", c.response);
        // The last argument lowers the size limit for this call, which lets small bodies exceed
        // it.
        auto installed = download_and_install(update, m_target, s_keys->public_key(), nullptr, c.limit);
        ASSERT_FALSE(installed) << c.fault;
        if (c.error)
            EXPECT_EQ(installed.error(), c.error) << c.fault;
        else
            EXPECT_TRUE(installed.error().starts_with("the update server could not be reached: ")) << installed.error();
        expect_nothing_installed();
    }
}

TEST_F(Install, PlainHttpIsRefusedExceptForLoopbackHosts)
{
    // The exemption depends on the whole host, not on how it begins: 127.0.0.1.example.com is an
    // ordinary name. It also covers http alone, so ftp is refused even on a loopback address.
    for (const char* url : { "http://updates.example.com/updates/linux/latest.json", "ftp://127.0.0.1/x",
             "http://127.0.0.1.example.com/x", "http://localhost.example.com/x" }) {
        auto allowed = check_update_address(url);
        ASSERT_FALSE(allowed) << url;
        EXPECT_EQ(allowed.error(), std::string("update addresses must use https: ") + url);
    }
    // This address has no host, and it is reported as invalid rather than as lacking https.
    EXPECT_EQ(check_update_address("file:///etc/passwd").error(), "not a valid update address: file:///etc/passwd");
    for (const char* url : { "https://updates.example.com/x", "http://127.0.0.1:8080/x", "http://localhost/x",
             "http://[::1]:99/x", "http://127.5.6.7/x" })
        EXPECT_TRUE(check_update_address(url)) << url;

    // The manifest itself comes from an allowed loopback address, but the download address inside
    // it is plain http to another host. The error is expected from the check, before any download
    // is requested.
    m_server.serve(MANIFEST_PATH,
        { 200,
            R"({"version":"0.2.0","platforms":{"linux-x86_64":{
                                       "url":"http://updates.example.com/t","signature":"c2ln"}}})",
            std::nullopt });
    auto update = check_for_update("0.1.3", m_server.url(MANIFEST_PATH));
    ASSERT_FALSE(update);
    EXPECT_EQ(update.error(), "update addresses must use https: http://updates.example.com/t");
}

TEST_F(Install, CheckReportsNothingNewAndServerErrors)
{
    // An equal version is a success with an empty inner value, even though the manifest has no
    // entry for this platform.
    m_server.serve(MANIFEST_PATH, { 200, R"({"version":"0.1.3","platforms":{}})", std::nullopt });
    auto same = check_for_update("0.1.3", m_server.url(MANIFEST_PATH));
    ASSERT_TRUE(same) << same.error();
    EXPECT_FALSE(*same);

    m_server.serve(MANIFEST_PATH, { 500, "busy", std::nullopt });
    auto failed = check_for_update("0.1.3", m_server.url(MANIFEST_PATH));
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), "the update server answered with status 500");

    // The body is one byte over the limit, 1,048,577 against 1,048,576. It is not JSON either, so
    // the expected message shows that the size is judged before the content.
    m_server.serve(MANIFEST_PATH, { 200, std::string(MAX_MANIFEST_BYTES + 1, ' '), std::nullopt });
    auto huge = check_for_update("0.1.3", m_server.url(MANIFEST_PATH));
    ASSERT_FALSE(huge);
    EXPECT_EQ(huge.error(), "the update server sent more than 1048576 bytes");
}

TEST(UpdateSources, OverrideReplacesOnlyTheEndpointAndIsCheckedLikeEveryAddress)
{
    struct Case {
        const char* override_endpoint;
        std::string_view built_in_host;
        std::expected<std::string, std::string> expected;
    };
    // A null and an empty override both leave the built-in host in use, and an override works even
    // without such a host. Only when both are missing is NO_UPDATE_SERVER the answer. An override
    // replaces the whole address, path included, and still has to pass the https rule.
    const Case cases[] = {
        { nullptr, "updates.example.com", "https://updates.example.com/updates/linux/latest.json" },
        { "", "updates.example.com", "https://updates.example.com/updates/linux/latest.json" },
        { "http://127.0.0.1:4000/latest.json", "updates.example.com", "http://127.0.0.1:4000/latest.json" },
        { "http://127.0.0.1:4000/latest.json", "", "http://127.0.0.1:4000/latest.json" },
        { "http://updates.example.org/latest.json", "updates.example.com",
            std::unexpected("update addresses must use https: http://updates.example.org/latest.json") },
        { nullptr, "", std::unexpected(std::string(NO_UPDATE_SERVER)) },
    };
    for (const auto& c : cases)
        EXPECT_EQ(update_endpoint(c.override_endpoint, c.built_in_host), c.expected)
            << (c.override_endpoint ? c.override_endpoint : "(unset)") << " / " << c.built_in_host;
}

TEST(UpdateSources, InstallWithoutABuiltInKeyIsRefused)
{
    // An empty key is an error, while other text comes back unchanged. The dots in the second key
    // are not Base64 characters, so the key's form is not checked at this step.
    EXPECT_EQ(update_public_key(""), std::unexpected(std::string(NO_UPDATE_KEY)));
    EXPECT_EQ(update_public_key("UldFZFp..."), "UldFZFp...");
}

} // namespace
} // namespace tolvane::updater
