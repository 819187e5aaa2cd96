#pragma once

#include <string>
#include <string_view>

namespace tolvane::ollama {

// `bytes` decoded as UTF-8 with every ill-formed byte replaced by U+FFFD.
std::string utf8_with_replacements(std::string_view bytes);

} // namespace tolvane::ollama
