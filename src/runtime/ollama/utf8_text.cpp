/*
 * Copies each well-formed UTF-8 sequence through unchanged and puts U+FFFD in place of a byte that
 * starts none. A length of 0 from the classifier means advance by a single byte, so a good
 * sequence right behind a bad byte is still kept.
 */
#include "runtime/ollama/utf8_text.hpp"

#include <cstdint>

namespace tolvane::ollama {
namespace {

// The length of the well-formed sequence that starts at `at`, or 0 when it is ill-formed.
std::size_t sequence_length(std::string_view bytes, std::size_t at)
{
    const auto lead = static_cast<unsigned char>(bytes[at]);
    const std::size_t length = lead < 0x80 ? 1
        : (lead >> 5) == 0x6               ? 2
        : (lead >> 4) == 0xE               ? 3
        : (lead >> 3) == 0x1E              ? 4
                                           : 0;
    if (length <= 1)
        return length;
    if (at + length > bytes.size())
        return 0;
    // Keeps the lead byte's payload bits: for length 3 the mask is 0xFF >> 4 = 0x0F, so 0xE2
    // yields 0x2.
    std::uint32_t code = lead & (0xFFU >> (length + 1));
    for (std::size_t i = 1; i < length; ++i) {
        const auto next = static_cast<unsigned char>(bytes[at + i]);
        if ((next & 0xC0) != 0x80)
            return 0;
        code = (code << 6) | (next & 0x3FU);
    }
    constexpr std::uint32_t SMALLEST[] = { 0, 0, 0x80, 0x800, 0x10000 };
    // Refuses overlong forms, surrogates and values past Unicode's end: C0 80 decodes to 0, below
    // the two-byte minimum 0x80.
    if (code < SMALLEST[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
        return 0;
    return length;
}

} // namespace

std::string utf8_with_replacements(std::string_view bytes)
{
    std::string text;
    text.reserve(bytes.size());
    for (std::size_t at = 0; at < bytes.size();) {
        const std::size_t length = sequence_length(bytes, at);
        if (length == 0) {
            text.append("\xEF\xBF\xBD");
            ++at;
        } else {
            text.append(bytes.substr(at, length));
            at += length;
        }
    }
    return text;
}

} // namespace tolvane::ollama
