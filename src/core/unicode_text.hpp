#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Unicode rules for text that arrives as UTF-8: character properties, full case mapping and the
// UTF-16 length the page measures. Pure functions, callable from any thread.
namespace tolvane::unicode {

// The code point starting at `pos`, advancing `pos` past it. An ill-formed sequence gives U+FFFD and
// advances by one byte, so a scan always ends.
char32_t next_code_point(std::string_view text, std::size_t& pos);

bool is_white_space(char32_t c);
bool is_alphabetic(char32_t c);
// Decimal digits, letter numbers and other numbers (general categories Nd, Nl, No).
bool is_numeric(char32_t c);

// Full, locale-independent case mapping of the whole text (one character may become several).
std::string to_lower(std::string_view text);
std::string to_upper(std::string_view text);

// `text` without White_Space characters at either end.
std::string_view trim_white_space(std::string_view text);

// Number of UTF-16 code units the text occupies in the page: two for a character outside the Basic
// Multilingual Plane, one for every other character.
std::size_t utf16_length(std::string_view text);

// Whether `text` is well-formed UTF-8 (no overlongs, surrogates or values above U+10FFFF).
bool is_valid_utf8(std::string_view text);

// Decodes `bytes` as UTF-8, replacing every maximal invalid sequence by U+FFFD (the replacement
// practice of the Unicode standard), so the result is always valid UTF-8.
std::string decode_utf8_lossy(std::string_view bytes);

// The first `count` code points of `text` (valid UTF-8), or all of it when it is shorter.
std::string_view first_code_points(std::string_view text, std::size_t count);

} // namespace tolvane::unicode
