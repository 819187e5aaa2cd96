/*
 * Implements the text rules on top of ICU, with plain byte loops where ASCII or the UTF-8 lead
 * bytes already settle the answer. Scans that need characters step through `next_code_point`,
 * while case mapping of non-ASCII text converts to UTF-16, maps and converts back. Nothing is kept
 * between calls.
 */
#include "core/unicode_text.hpp"

#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/utf8.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace tolvane::unicode {
namespace {

// Length of the leading run of ASCII bytes, tested eight bytes at a time.
std::size_t ascii_prefix(std::string_view text)
{
    std::size_t pos = 0;
    for (; pos + 8 <= text.size(); pos += 8) {
        std::uint64_t word = 0;
        std::memcpy(&word, text.data() + pos, 8);
        // The mask picks the top bit of each of the eight bytes, which is set exactly when a byte
        // is not ASCII. Byte order does not matter, as only zero or non-zero counts.
        if ((word & 0x8080808080808080ULL) != 0)
            break;
    }
    // Finishes the last seven bytes or fewer, or finds the exact non-ASCII byte inside the word
    // that stopped the loop above.
    while (pos < text.size() && static_cast<unsigned char>(text[pos]) < 0x80)
        ++pos;
    return pos;
}

bool is_ascii(std::string_view text)
{
    return ascii_prefix(text) == text.size();
}

std::u16string to_utf16(std::string_view text)
{
    // One unit per input byte is always enough: characters of one to three bytes take one unit,
    // and four-byte ones take two.
    std::u16string wide(text.size(), u'\0');
    UErrorCode status = U_ZERO_ERROR;
    int32_t length = 0;
    u_strFromUTF8WithSub(wide.data(), static_cast<int32_t>(wide.size()), &length, text.data(),
        static_cast<int32_t>(text.size()), 0xFFFD, nullptr, &status);
    // Cuts the buffer to the length ICU wrote; a failed conversion gives an empty string.
    wide.resize(U_SUCCESS(status) ? static_cast<std::size_t>(length) : 0);
    return wide;
}

std::string to_utf8(const std::u16string& wide)
{
    // A single unit needs at most three bytes, and a surrogate pair needs four where six are
    // reserved.
    std::string text(wide.size() * 3, '\0');
    UErrorCode status = U_ZERO_ERROR;
    int32_t length = 0;
    u_strToUTF8WithSub(text.data(), static_cast<int32_t>(text.size()), &length, wide.data(),
        static_cast<int32_t>(wide.size()), 0xFFFD, nullptr, &status);
    text.resize(U_SUCCESS(status) ? static_cast<std::size_t>(length) : 0);
    return text;
}

using CaseMapping = int32_t (*)(UChar*, int32_t, const UChar*, int32_t, const char*, UErrorCode*);

// Case mapping goes through UTF-16 because that is what ICU maps; the root locale ("") keeps the
// mapping independent of the user's language (no Turkish dotless i, for instance).
std::string map_case(std::string_view text, CaseMapping mapping)
{
    const std::u16string source = to_utf16(text);
    // The spare units absorb small growth, as when "ß" becomes "SS", and usually spare a second
    // round.
    std::u16string mapped(source.size() + 16, u'\0');
    for (;;) {
        // Must start clean each round, because ICU functions return at once when handed a failure
        // status.
        UErrorCode status = U_ZERO_ERROR;
        const int32_t length = mapping(mapped.data(), static_cast<int32_t>(mapped.size()), source.data(),
            static_cast<int32_t>(source.size()), "", &status);
        // On overflow ICU still reports the full length needed, so the second round has a buffer
        // that fits.
        if (status == U_BUFFER_OVERFLOW_ERROR) {
            mapped.assign(static_cast<std::size_t>(length), u'\0');
            continue;
        }
        mapped.resize(U_SUCCESS(status) ? static_cast<std::size_t>(length) : 0);
        return to_utf8(mapped);
    }
}

} // namespace

char32_t next_code_point(std::string_view text, std::size_t& pos)
{
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    const auto length = static_cast<int32_t>(text.size());
    auto offset = static_cast<int32_t>(pos);
    UChar32 c = 0;
    // Reads the byte at `offset` without checking it against the length, so callers must pass
    // `pos` below `text.size()`. An ill-formed sequence leaves `c` negative.
    U8_NEXT(bytes, offset, length, c);
    pos = static_cast<std::size_t>(offset);
    return c < 0 ? char32_t{ 0xFFFD } : static_cast<char32_t>(c);
}

bool is_white_space(char32_t c)
{
    return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_WHITE_SPACE);
}

bool is_alphabetic(char32_t c)
{
    return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ALPHABETIC);
}

bool is_numeric(char32_t c)
{
    const auto type = u_charType(static_cast<UChar32>(c));
    return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

std::string to_lower(std::string_view text)
{
    // ASCII maps one letter to one letter, so the copy can be changed in place without the trip
    // through UTF-16.
    if (is_ascii(text)) {
        std::string lowered(text);
        for (char& c : lowered) {
            if (c >= 'A' && c <= 'Z')
                c = static_cast<char>(c - 'A' + 'a');
        }
        return lowered;
    }
    return map_case(text, u_strToLower);
}

std::string to_upper(std::string_view text)
{
    if (is_ascii(text)) {
        std::string raised(text);
        for (char& c : raised) {
            if (c >= 'a' && c <= 'z')
                c = static_cast<char>(c - 'a' + 'A');
        }
        return raised;
    }
    return map_case(text, u_strToUpper);
}

std::string_view trim_white_space(std::string_view text)
{
    std::size_t begin = 0;
    while (begin < text.size()) {
        // Scans with a copy, so `begin` stays on the first character to keep when the loop breaks.
        std::size_t next = begin;
        if (!is_white_space(next_code_point(text, next)))
            break;
        begin = next;
    }
    std::size_t end = text.size();
    while (end > begin) {
        // Step back to the first byte of the last character: continuation bytes are 10xxxxxx.
        std::size_t start = end - 1;
        while (start > begin && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80)
            --start;
        std::size_t next = start;
        // The decoded character must end exactly at `end`. For a space followed by a stray byte
        // 0x80, the step back lands on the space, but decoding stops one byte short, so nothing is
        // trimmed.
        if (!is_white_space(next_code_point(text, next)) || next != end)
            break;
        end = start;
    }
    return text.substr(begin, end - begin);
}

std::size_t utf16_length(std::string_view text)
{
    // Counts from lead bytes without decoding, so the result holds for well-formed text: "a€😀" is
    // 1 + 3 + 4 bytes and 1 + 1 + 2 = 4 units.
    std::size_t units = 0;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        // Every character has one lead byte; a four-byte lead (11110xxx) starts a surrogate pair.
        if ((byte & 0xC0) != 0x80)
            units += byte >= 0xF0 ? 2 : 1;
    }
    return units;
}

bool is_valid_utf8(std::string_view text)
{
    std::size_t pos = 0;
    while (pos < text.size()) {
        if (static_cast<unsigned char>(text[pos]) < 0x80) {
            // Moves at least one byte, since the byte at `pos` was just seen to be ASCII.
            pos += ascii_prefix(text.substr(pos));
            continue;
        }
        const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
        auto offset = static_cast<int32_t>(pos);
        UChar32 c = 0;
        U8_NEXT(bytes, offset, static_cast<int32_t>(text.size()), c);
        if (c < 0)
            return false;
        pos = static_cast<std::size_t>(offset);
    }
    return true;
}

std::string decode_utf8_lossy(std::string_view bytes)
{
    std::string text;
    // Only a first guess: one bad byte grows to the three bytes of U+FFFD.
    text.reserve(bytes.size());
    std::size_t pos = 0;
    while (pos < bytes.size()) {
        // Copy ASCII runs in one go: they dominate model-server lines.
        const std::size_t run = pos + ascii_prefix(bytes.substr(pos));
        text.append(bytes.substr(pos, run - pos));
        pos = run;
        if (pos == bytes.size())
            break;
        // An ill-formed sequence is stepped over as one maximal subpart and comes back as U+FFFD,
        // which is also exactly what a well-formed U+FFFD copies as.
        const std::size_t start = pos;
        if (next_code_point(bytes, pos) == 0xFFFD)
            text.append("\xEF\xBF\xBD");
        else
            text.append(bytes.substr(start, pos - start));
    }
    return text;
}

std::string_view first_code_points(std::string_view text, std::size_t count)
{
    std::size_t pos = 0;
    // The size check also keeps `next_code_point` within its precondition. For "é1x" and a count
    // of 2, `pos` ends at 3, on a character boundary.
    for (std::size_t seen = 0; seen < count && pos < text.size(); ++seen)
        next_code_point(text, pos);
    return text.substr(0, pos);
}

} // namespace tolvane::unicode
