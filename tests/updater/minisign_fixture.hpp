#pragma once

#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace tolvane::test {

// A minisign key pair made with the minisign tool when the fixture is created, and signatures
// made with it, all as the Base64 texts that update settings and manifests carry.
class MinisignKeys {
public:
    MinisignKeys();
    // Base64 of the public key file.
    std::string public_key() const;
    // Base64 of the signature file for `content`; `legacy` makes the plain "Ed" form instead of the
    // prehashed "ED" one.
    std::string sign(const std::string& content, bool legacy = false,
        const std::string& trusted_comment = "timestamp:1 file:tolvane") const;

private:
    TempDir m_folder;
};

// A test suite with two key pairs made once for all of its tests: the signer's and a stranger's.
class TwoKeySuite : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_keys = new MinisignKeys();
        s_other_keys = new MinisignKeys();
    }
    static void TearDownTestSuite()
    {
        delete s_keys;
        delete s_other_keys;
    }

    static inline MinisignKeys* s_keys = nullptr;
    static inline MinisignKeys* s_other_keys = nullptr;
};

std::string read_file(const std::filesystem::path& file);
void write_file(const std::filesystem::path& file, const std::string& content);
std::string to_base64(const std::string& bytes);
std::string from_base64(const std::string& text);

} // namespace tolvane::test
