#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tolvane::chat {

// Which member of a streamed reply line carries the answer text.
enum class AnswerMember {
    ChatMessageContent, // /api/chat: "message" → "content"
    GenerateResponse, // /api/generate: "response"
};

// What one line of a streamed reply (bytes without the line feed) gives: the answer text when the line
// is JSON with a non-empty text under `member`; nothing for a blank line, a line that is not JSON, a
// line without text. Invalid UTF-8 is replaced by U+FFFD and Unicode white space is trimmed first.
std::optional<std::string> answer_text(std::string_view line, AnswerMember member);

// The non-empty text under "error" when the line is a JSON object that carries one: the server's way
// of failing after a 200 reply has begun.
std::optional<std::string> stream_error_text(std::string_view line);

} // namespace tolvane::chat
