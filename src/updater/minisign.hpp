#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

// Verification of minisign signatures (Ed25519, through libsodium). A signature file holds an
// untrusted comment, the signature of the file, a trusted comment and a global signature over the
// file's signature and the trusted comment; all of it is checked. Both signature forms are accepted:
// "Ed" signs the file's bytes, "ED" signs their BLAKE2b-512 digest. Pure functions; any thread.
namespace tolvane::updater {

struct MinisignPublicKey {
    std::array<std::uint8_t, 8> key_id{};
    std::array<std::uint8_t, 32> key{};
};

struct MinisignSignature {
    bool prehashed = false;
    std::array<std::uint8_t, 8> key_id{};
    std::array<std::uint8_t, 64> signature{};
    std::string trusted_comment;
    std::array<std::uint8_t, 64> global_signature{};
};

// `encoded` is the Base64 text of a whole minisign public key file (as update settings carry it).
std::expected<MinisignPublicKey, std::string> parse_public_key(std::string_view encoded);

// `encoded` is the Base64 text of a whole minisign signature file (as update manifests carry it).
std::expected<MinisignSignature, std::string> parse_signature(std::string_view encoded);

// Succeeds only when `signature` was made by `key` for exactly the bytes of `file` and its trusted
// comment is intact.
std::expected<void, std::string> verify_file(
    const std::filesystem::path& file, const MinisignSignature& signature, const MinisignPublicKey& key);

} // namespace tolvane::updater
