/*
 * Fixes the rules by which a manifest becomes an offered update: first the version comparison
 * alone, then the parsing that relies on it. Both functions separate an error from a negative
 * answer, so a malformed version or manifest is not mistaken for "no update". For parse_manifest,
 * an empty inner value means that the release is not newer than the given version.
 */
#include "updater/manifest.hpp"
#include "updater/version_order.hpp"

#include <gtest/gtest.h>

namespace tolvane::updater {
namespace {

TEST(VersionOrder, OnlyStrictlyNewerVersionsWinBySemverPrecedence)
{
    struct Case {
        const char* candidate;
        const char* current;
        bool newer;
    };
    // The numbers are compared from left to right, and a release ranks above its own pre-releases.
    // Pre-release parts are compared one by one, numeric ones as numbers, so rc.10 follows rc.9;
    // if all shared parts are equal, the longer list wins, as alpha.1 does over alpha. Build
    // metadata does not count, and a leading "v" is accepted. The last candidate starts with 2^64
    // - 1, the largest value of an unsigned 64-bit integer.
    const Case cases[] = {
        { "0.1.4", "0.1.3", true },
        { "0.1.3", "0.1.3", false },
        { "0.1.2", "0.1.3", false },
        { "0.2.0", "0.1.9", true },
        { "1.0.0", "0.99.99", true },
        { "0.10.0", "0.9.0", true }, // numbers, not text
        { "0.1.3", "0.1.3-rc.1", true },
        { "0.1.3-rc.1", "0.1.3", false },
        { "0.1.3-rc.2", "0.1.3-rc.1", true },
        { "0.1.3-rc.10", "0.1.3-rc.9", true },
        { "0.1.3-beta", "0.1.3-alpha", true },
        { "0.1.3-alpha.1", "0.1.3-alpha", true },
        { "0.1.3-alpha", "0.1.3-1", true }, // alphanumeric sorts after numeric
        { "0.1.3+build.9", "0.1.3+build.1", false },
        { "v0.1.4", "0.1.3", true },
        { "18446744073709551615.0.0", "1.0.0", true },
    };
    for (const auto& c : cases) {
        auto newer = is_newer_version(c.candidate, c.current);
        // Asserted first because reading the answer is only valid when there is no error.
        ASSERT_TRUE(newer) << c.candidate << " vs " << c.current << ": " << newer.error();
        EXPECT_EQ(*newer, c.newer) << c.candidate << " vs " << c.current;
    }
}

TEST(VersionOrder, MalformedVersionsAreErrorsNotOldOrNew)
{
    // The list covers missing and extra numbers, leading zeros, empty parts after "-", "+" or
    // between dots, stray characters and 2^64, which is one more than the largest accepted number.
    // A numeric pre-release part may not have a leading zero either.
    for (const char* bad : { "", "1", "1.2", "1.2.3.4", "01.2.3", "1.02.3", "1.2.3-", "1.2.3-01", "1.2.3-a..b",
             "1.2.3+", "1.2.3 ", "a.b.c", "-1.2.3", "18446744073709551616.0.0", "1.2.3-ü" }) {
        auto newer = is_newer_version(bad, "0.1.3");
        ASSERT_FALSE(newer) << bad;
        // The message quotes the input unchanged, so the trailing space stays visible.
        EXPECT_EQ(newer.error(), std::string("not a valid version: \"") + bad + "\"");
    }
}

TEST(Manifest, OffersOnlyANewerReleaseForThisPlatform)
{
    // The second platform has a different url and signature, which would show up below if the
    // wrong entry were read.
    const std::string full = R"({"version":"0.2.0","notes":"Faster","pub_date":"2026-01-02T03:04:05Z",
        "platforms":{"linux-x86_64":{"url":"https://u.example/t-0.2.0","signature":"c2ln"},
                     "windows-x86_64":{"url":"https://u.example/t.msi","signature":"eA=="}}})";
    auto update = parse_manifest(full, "0.1.3");
    ASSERT_TRUE(update) << update.error();
    // The outer assertion rules out an error and this one an empty answer; the field checks need
    // both.
    ASSERT_TRUE(*update);
    EXPECT_EQ((*update)->version, "0.2.0");
    EXPECT_EQ((*update)->notes, "Faster");
    EXPECT_EQ((*update)->date, "2026-01-02T03:04:05Z");
    EXPECT_EQ((*update)->url, "https://u.example/t-0.2.0");
    EXPECT_EQ((*update)->signature, "c2ln");

    // The same manifest gives no update for an equal or a higher current version, so the
    // comparison decides and not the content.
    auto same = parse_manifest(full, "0.2.0");
    ASSERT_TRUE(same);
    EXPECT_FALSE(*same);
    auto older = parse_manifest(full, "1.0.0");
    ASSERT_TRUE(older);
    EXPECT_FALSE(*older);
}

TEST(Manifest, BrokenManifestsAreErrors)
{
    struct Case {
        const char* text;
        const char* error;
    };
    // The order of the checks shows in the messages: a version that is not text is reported
    // although "platforms" is missing too. The later cases use 0.2.0 against 0.1.3, because only a
    // newer release gets as far as its platform entry. "notes" may be absent, but when present it
    // must be text.
    const Case cases[] = {
        { "", "update manifest is not a JSON object" },
        { "[1]", "update manifest is not a JSON object" },
        { R"({"version":"0.2.0","platforms":{)", "update manifest is not a JSON object" },
        { R"({"platforms":{}})", "update manifest has no \"version\"" },
        { R"({"version":2})", "update manifest's \"version\" is not a text" },
        { R"({"version":"two"})", "not a valid version: \"two\"" },
        { R"({"version":"0.2.0"})", "update manifest has no \"platforms\"" },
        { R"({"version":"0.2.0","platforms":{"windows-x86_64":{}}})", "update 0.2.0 is not offered for linux-x86_64" },
        { R"({"version":"0.2.0","platforms":{"linux-x86_64":{"signature":"c2ln"}}})",
            "update manifest has no \"url\"" },
        { R"({"version":"0.2.0","platforms":{"linux-x86_64":{"url":"https://u.example/t"}}})",
            "update manifest has no \"signature\"" },
        { R"({"version":"0.2.0","notes":5,"platforms":{"linux-x86_64":{"url":"https://u/t","signature":"c2ln"}}})",
            "update manifest's \"notes\" is not a text" },
    };
    for (const auto& c : cases) {
        auto update = parse_manifest(c.text, "0.1.3");
        ASSERT_FALSE(update) << c.text;
        EXPECT_EQ(update.error(), c.error) << c.text;
    }
}

TEST(Manifest, AnOlderReleaseNeedsNoEntryForThisPlatform)
{
    // 0.1.0 is below 0.1.3, so the empty "platforms" does not matter. For a newer version the
    // missing entry would be an error, as the table above shows.
    auto update = parse_manifest(R"({"version":"0.1.0","platforms":{}})", "0.1.3");
    ASSERT_TRUE(update) << update.error();
    EXPECT_FALSE(*update);
}

} // namespace
} // namespace tolvane::updater
