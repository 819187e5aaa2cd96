#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Small UTF-8 helpers for model output: the server's bytes are not trusted to be valid, and the
// trimming rules count Unicode White_Space, not just ASCII blanks.
namespace tolvane::chat {

// `bytes` as valid UTF-8, each ill-formed sequence (maximal subpart) replaced by U+FFFD.
std::string decode_utf8_lossy(std::string_view bytes);

// `text` (valid UTF-8) without Unicode White_Space characters at either end.
std::string_view trim_unicode_space(std::string_view text);

// The first `count` code points of `text` (valid UTF-8), or all of it when it is shorter.
std::string_view first_code_points(std::string_view text, std::size_t count);

} // namespace tolvane::chat
