#pragma once

#include <string>
#include <string_view>

namespace tolvane::ollama {

// True when `bytes` is well-formed UTF-8 (no overlong forms, surrogates or values past U+10FFFF).
bool is_valid_utf8(std::string_view bytes);

// `bytes` decoded as UTF-8 with every ill-formed byte replaced by U+FFFD.
std::string utf8_with_replacements(std::string_view bytes);

} // namespace tolvane::ollama
