#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace tolvane::chat {

// The fixed instruction placed before the user's question (277 characters).
extern const std::string_view TRANSLATION_INSTRUCTION;

// The prompt sent for one query: the instruction immediately followed by the query as given.
std::string translation_prompt(std::string_view query);

// `text` without every leading and trailing ", ' and ` character; such characters inside stay.
std::string_view strip_translation_quotes(std::string_view text);

// Cleans the model's "response" down to one line of plain text, at most 1,000 characters; the error
// is "empty translation" when nothing is left.
std::expected<std::string, std::string> clean_translation(std::string_view response);

} // namespace tolvane::chat
