/*
 * Creates keys and signatures by running the minisign tool in a temporary folder, then returns the
 * resulting files as Base64 of their whole content, comment lines included. The file and Base64
 * helpers below serve the tests as well.
 */
#include "minisign_fixture.hpp"

#include <sodium.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <stdexcept>

namespace tolvane::test {
namespace {

// The tool's output is discarded, and any non-zero status becomes an exception.
void run(const std::string& command)
{
    if (std::system((command + " >/dev/null 2>&1").c_str()) != 0)
        throw std::runtime_error("command failed: " + command);
}

// Keeps spaces and shell characters literal; the path itself must not contain a single quote.
std::string shell_quoted(const std::filesystem::path& path)
{
    return "'" + path.string() + "'";
}

} // namespace

MinisignKeys::MinisignKeys()
{
    // -W makes a key without a password, so the tool does not stop to ask for one.
    run("minisign -G -W -p " + shell_quoted(m_folder.path() / "key.pub") + " -s "
        + shell_quoted(m_folder.path() / "key.sec"));
}

std::string MinisignKeys::public_key() const
{
    return to_base64(read_file(m_folder.path() / "key.pub"));
}

std::string MinisignKeys::sign(const std::string& content, bool legacy, const std::string& trusted_comment) const
{
    // The counter gives each call its own file name, so repeated signatures do not collide in the
    // folder.
    static std::atomic<int> counter{ 0 };
    const auto file = m_folder.path() / ("signed-" + std::to_string(counter++));
    write_file(file, content);
    run(std::string("minisign -S") + (legacy ? " -l" : "") + " -s " + shell_quoted(m_folder.path() / "key.sec") + " -m "
        + shell_quoted(file) + " -x " + shell_quoted(file.string() + ".minisig") + " -t '" + trusted_comment + "'");
    return to_base64(read_file(file.string() + ".minisig"));
}

std::string read_file(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return { std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>() };
}

void write_file(const std::filesystem::path& file, const std::string& content)
{
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << content;
}

std::string to_base64(const std::string& bytes)
{
    // The length includes a terminating NUL: 3 bytes need 5 characters here, and the resize below
    // leaves 4.
    std::string text(sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(text.data(), text.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
        sodium_base64_VARIANT_ORIGINAL);
    text.resize(text.size() - 1);
    return text;
}

std::string from_base64(const std::string& text)
{
    // Base64 text is longer than the bytes it encodes, so its size is enough room until length is
    // known.
    std::string bytes(text.size(), '\0');
    std::size_t length = 0;
    sodium_base642bin(reinterpret_cast<unsigned char*>(bytes.data()), bytes.size(), text.data(), text.size(), nullptr,
        &length, nullptr, sodium_base64_VARIANT_ORIGINAL);
    bytes.resize(length);
    return bytes;
}

} // namespace tolvane::test
