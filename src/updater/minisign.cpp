/*
 * Decodes minisign keys and signatures into fixed-size arrays and checks a file against them. Both
 * parsers undo Base64 twice: once for the whole file text, then again for the lines in it that
 * carry binary data. verify_file takes the two parsed results, compares their key ids, checks the
 * file's signature and last the global signature. The three public functions start libsodium
 * themselves, so they need no set-up call. The parsers do all length checks before copying bytes.
 */
#include "updater/minisign.hpp"

#include <sodium.h>

#include <cstring>
#include <fstream>
#include <vector>

namespace tolvane::updater {
namespace {

// The trailing space belongs to the prefix: the text after it is what the global signature covers,
// so it must be cut exactly.
constexpr std::string_view TRUSTED_PREFIX = "trusted comment: ";

std::expected<std::string, std::string> decode_base64(std::string_view encoded, std::string_view what)
{
    // Four characters give three bytes, and the extra three leave room for a group lost in the
    // rounding down. For example, 56 characters get a buffer of 45 bytes and decode to 42.
    std::string decoded(encoded.size() / 4 * 3 + 3, '\0');
    std::size_t length = 0;
    const char* end = nullptr;
    // Given an end pointer, libsodium reports success even when it stops early, so the end is
    // compared as well. No characters are set to be ignored, so a space or line break in or after
    // the text is an error.
    if (sodium_base642bin(reinterpret_cast<unsigned char*>(decoded.data()), decoded.size(), encoded.data(),
            encoded.size(), nullptr, &length, &end, sodium_base64_VARIANT_ORIGINAL)
            != 0
        || end != encoded.data() + encoded.size())
        return std::unexpected("the " + std::string(what) + " is not valid Base64");
    decoded.resize(length);
    return decoded;
}

// The file's lines without their line ends ("\n" or "\r\n").
std::vector<std::string_view> lines_of(std::string_view text)
{
    // The views point into the caller's text, which must outlive them. A final line end adds no
    // empty line: "a\r\nb\n" gives "a" and "b".
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        auto end = text.find('\n');
        auto line = text.substr(0, end);
        if (line.ends_with('\r'))
            line.remove_suffix(1);
        lines.push_back(line);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    }
    return lines;
}

// Copies as many bytes as the target holds, without a check; the source must have at least N,
// which the callers' length tests ensure.
template <std::size_t N> void copy_bytes(std::array<std::uint8_t, N>& target, std::string_view source)
{
    std::memcpy(target.data(), source.data(), N);
}

std::expected<void, std::string> init_sodium()
{
    // A repeated call returns 1, not an error, so every public function can start with this.
    if (sodium_init() < 0)
        return std::unexpected(std::string("the signature library could not start"));
    return {};
}

// Loads the whole file into memory, because the "Ed" form needs the full message in a single
// verify call.
std::expected<std::vector<unsigned char>, std::string> read_all(std::ifstream& in)
{
    std::vector<unsigned char> bytes;
    char buffer[65536];
    // The last, short read fails but still leaves its count in gcount: 150000 bytes arrive as
    // 65536, 65536 and 18928.
    while (in.read(buffer, sizeof buffer) || in.gcount() > 0)
        bytes.insert(bytes.end(), buffer, buffer + in.gcount());
    if (in.bad())
        return std::unexpected(std::string("the downloaded update could not be read"));
    return bytes;
}

// Hashes piece by piece, so memory use does not grow with the file. The hash is unkeyed and 64
// bytes long, as the "ED" form expects.
std::expected<std::array<unsigned char, 64>, std::string> blake2b_512(std::ifstream& in)
{
    crypto_generichash_state state;
    crypto_generichash_init(&state, nullptr, 0, 64);
    char buffer[65536];
    while (in.read(buffer, sizeof buffer) || in.gcount() > 0)
        crypto_generichash_update(
            &state, reinterpret_cast<const unsigned char*>(buffer), static_cast<unsigned long long>(in.gcount()));
    // Reaching the end also stops the loop; only bad() tells a real read error from it, and
    // without this test a partial digest would be returned.
    if (in.bad())
        return std::unexpected(std::string("the downloaded update could not be read"));
    std::array<unsigned char, 64> digest{};
    crypto_generichash_final(&state, digest.data(), digest.size());
    return digest;
}

} // namespace

std::expected<MinisignPublicKey, std::string> parse_public_key(std::string_view encoded)
{
    if (auto ready = init_sodium(); !ready)
        return std::unexpected(ready.error());
    auto file = decode_base64(encoded, "update public key");
    if (!file)
        return std::unexpected(file.error());
    const auto lines = lines_of(*file);
    if (lines.size() < 2 || !lines[0].starts_with("untrusted comment:"))
        return std::unexpected(std::string("the update public key is not a minisign public key"));
    auto key = decode_base64(lines[1], "update public key");
    // The 42 bytes are 2 of algorithm, 8 of key id and 32 of key. A public key says "Ed" for both
    // signature forms.
    if (!key || key->size() != 42 || !key->starts_with("Ed"))
        return std::unexpected(std::string("the update public key is not a minisign public key"));
    MinisignPublicKey parsed;
    copy_bytes(parsed.key_id, std::string_view(*key).substr(2, 8));
    copy_bytes(parsed.key, std::string_view(*key).substr(10, 32));
    return parsed;
}

std::expected<MinisignSignature, std::string> parse_signature(std::string_view encoded)
{
    if (auto ready = init_sodium(); !ready)
        return std::unexpected(ready.error());
    const std::string malformed = "the update's signature is not a minisign signature";
    auto file = decode_base64(encoded, "update's signature");
    if (!file)
        return std::unexpected(file.error());
    const auto lines = lines_of(*file);
    if (lines.size() < 4 || !lines[0].starts_with("untrusted comment:") || !lines[2].starts_with(TRUSTED_PREFIX))
        return std::unexpected(malformed);
    auto signature = decode_base64(lines[1], "update's signature");
    auto global = decode_base64(lines[3], "update's signature");
    // The file's signature line holds 2 + 8 + 64 = 74 bytes, the global one a bare 64. The fixed
    // offsets used below rely on this test.
    if (!signature || signature->size() != 74 || !global || global->size() != 64)
        return std::unexpected(malformed);

    MinisignSignature parsed;
    const std::string_view algorithm = std::string_view(*signature).substr(0, 2);
    if (algorithm != "Ed" && algorithm != "ED")
        return std::unexpected("the update's signature uses an unknown algorithm");
    // Only the case of the second letter separates the two forms, and it decides what verify_file
    // feeds to the check.
    parsed.prehashed = algorithm == "ED";
    copy_bytes(parsed.key_id, std::string_view(*signature).substr(2, 8));
    copy_bytes(parsed.signature, std::string_view(*signature).substr(10, 64));
    parsed.trusted_comment = lines[2].substr(TRUSTED_PREFIX.size());
    copy_bytes(parsed.global_signature, *global);
    return parsed;
}

std::expected<void, std::string> verify_file(
    const std::filesystem::path& file, const MinisignSignature& signature, const MinisignPublicKey& key)
{
    if (auto ready = init_sodium(); !ready)
        return std::unexpected(ready.error());
    // A signature by another key would fail below anyway; comparing ids first gives the more
    // useful message.
    if (signature.key_id != key.key_id)
        return std::unexpected(std::string("the update was signed with a different key"));

    std::ifstream in(file, std::ios::binary);
    if (!in)
        return std::unexpected(std::string("the downloaded update could not be read"));
    bool valid = false;
    if (signature.prehashed) {
        auto digest = blake2b_512(in);
        if (!digest)
            return std::unexpected(digest.error());
        valid = crypto_sign_verify_detached(signature.signature.data(), digest->data(), digest->size(), key.key.data())
            == 0;
    } else {
        auto bytes = read_all(in);
        if (!bytes)
            return std::unexpected(bytes.error());
        valid = crypto_sign_verify_detached(signature.signature.data(), bytes->data(), bytes->size(), key.key.data())
            == 0;
    }
    if (!valid)
        return std::unexpected(std::string("the update's signature does not match the downloaded file"));

    // The signed message is the 64 raw signature bytes followed by the comment without its prefix,
    // in that order.
    std::vector<unsigned char> global_message(signature.signature.begin(), signature.signature.end());
    global_message.insert(global_message.end(), signature.trusted_comment.begin(), signature.trusted_comment.end());
    if (crypto_sign_verify_detached(
            signature.global_signature.data(), global_message.data(), global_message.size(), key.key.data())
        != 0)
        return std::unexpected(std::string("the update signature's trusted comment has been altered"));
    return {};
}

} // namespace tolvane::updater
