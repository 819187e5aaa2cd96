/*
 * Checks minisign verification against signatures made by the real tool, in both the legacy and
 * the prehashed form. verify() chains the steps that an update goes through: it parses the key,
 * parses the signature, then checks the file, and returns the first error. The tests compare exact
 * messages, so they also fix which step rejects an input. Altered signature files are made by
 * decoding the Base64 text, editing it and encoding it again.
 */
#include "minisign_fixture.hpp"
#include "support/temp_dir.hpp"
#include "updater/minisign.hpp"

#include <gtest/gtest.h>

namespace tolvane::updater {
namespace {

class Minisign : public test::TwoKeySuite {
protected:
    // The key is parsed before the signature, so a bad key hides a bad signature. The content goes
    // through a file because verify_file takes a path.
    std::expected<void, std::string> verify(
        const std::string& content, const std::string& signature, const std::string& public_key)
    {
        test::write_file(m_folder.path() / "download", content);
        auto parsed_key = parse_public_key(public_key);
        if (!parsed_key)
            return std::unexpected(parsed_key.error());
        auto parsed_signature = parse_signature(signature);
        if (!parsed_signature)
            return std::unexpected(parsed_signature.error());
        return verify_file(m_folder.path() / "download", *parsed_signature, *parsed_key);
    }

    test::TempDir m_folder;
};

// Replaces the trusted comment line of a Base64 signature file, keeping everything else.
std::string with_trusted_comment(const std::string& signature, const std::string& comment)
{
    std::string file = test::from_base64(signature);
    // The leading line break keeps the search from matching inside "untrusted comment: " on the
    // first line. The searched text is 18 characters long, so start is the first character of the
    // comment itself.
    const auto start = file.find("\ntrusted comment: ") + 18;
    // The replaced range ends before the line break, so the signature line that follows stays
    // intact.
    file.replace(start, file.find('\n', start) - start, comment);
    return test::to_base64(file);
}

TEST_F(Minisign, AcceptsBothSignatureFormsOfTheRightKey)
{
    // The literal is split because E and F are hex digits and would extend the \x7f escape. The
    // explicit length carries the content past the embedded zero byte: 18 written characters and
    // the literal's own closing NUL make 19.
    const std::string content = std::string("\x7f"
                                            "ELF new program\0\xff",
        19);
    for (bool legacy : { false, true }) {
        auto verified = verify(content, s_keys->sign(content, legacy), s_keys->public_key());
        EXPECT_TRUE(verified) << (legacy ? "Ed: " : "ED: ") << verified.error();
    }
}

TEST_F(Minisign, RejectsTamperedFilesCommentsAndForeignKeys)
{
    const std::string content = "the real update";
    for (bool legacy : { false, true }) {
        const std::string signature = s_keys->sign(content, legacy);
        struct Case {
            const char* fault;
            std::string content;
            std::string signature;
            std::string key;
            const char* error;
        };
        // Each case changes one thing in an otherwise valid set. The altered comment leaves the
        // file's signature correct, so only the check of the comment can refuse it. The last two
        // cases mix up the keys from either side, and both must be reported as a different key,
        // not as a damaged file.
        const Case cases[] = {
            { "one byte changed", "the real updatE", signature, s_keys->public_key(),
                "the update's signature does not match the downloaded file" },
            { "one byte added", content + "\n", signature, s_keys->public_key(),
                "the update's signature does not match the downloaded file" },
            { "trusted comment changed", content, with_trusted_comment(signature, "timestamp:2 file:tolvane"),
                s_keys->public_key(), "the update signature's trusted comment has been altered" },
            { "signed by another key", content, s_other_keys->sign(content, legacy), s_keys->public_key(),
                "the update was signed with a different key" },
            { "checked with another key", content, signature, s_other_keys->public_key(),
                "the update was signed with a different key" },
        };
        for (const auto& c : cases) {
            auto verified = verify(c.content, c.signature, c.key);
            ASSERT_FALSE(verified) << c.fault << (legacy ? " (Ed)" : " (ED)");
            EXPECT_EQ(verified.error(), c.error) << c.fault << (legacy ? " (Ed)" : " (ED)");
        }
    }
}

TEST_F(Minisign, MalformedKeysAndSignaturesAreRejected)
{
    const std::string signature = s_keys->sign("x");
    std::string file = test::from_base64(signature);
    // The signature line begins with the algorithm, so new characters right after the first line
    // break change it while the length stays the same. The edit is made in the decoded copy, and
    // signature remains valid for the other cases.
    const std::string unknown_algorithm = test::to_base64(file.replace(file.find('\n') + 1, 3, "RWX"));
    struct Case {
        std::string signature;
        std::string key;
        const char* error;
    };
    // The bad keys are paired with a good signature and the bad signatures with a good key, so
    // each message has one cause. Empty text counts as Base64 of nothing and fails as a signature,
    // whereas "%%%" already fails as Base64.
    const Case cases[] = {
        { signature, "not base64!", "the update public key is not valid Base64" },
        { signature, test::to_base64("untrusted comment: x\nAAAA\n"),
            "the update public key is not a minisign public key" },
        { "", s_keys->public_key(), "the update's signature is not a minisign signature" },
        { "%%%", s_keys->public_key(), "the update's signature is not valid Base64" },
        { test::to_base64("untrusted comment: x\n"), s_keys->public_key(),
            "the update's signature is not a minisign signature" },
        { unknown_algorithm, s_keys->public_key(), "the update's signature uses an unknown algorithm" },
    };
    for (const auto& c : cases) {
        auto verified = verify("x", c.signature, c.key);
        ASSERT_FALSE(verified) << c.error;
        EXPECT_EQ(verified.error(), c.error);
    }
}

} // namespace
} // namespace tolvane::updater
