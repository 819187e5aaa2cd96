/*
 * Turns one line of a streamed reply into text in two steps: parse_line makes a JSON value of it,
 * and non_empty_text takes one string member out of that value. A line that fails at either step
 * gives nullopt, so callers cannot tell a blank line from a malformed one.
 */
#include "chat/reply_lines.hpp"

#include "chat/utf8_text.hpp"

#include <nlohmann/json.hpp>

namespace tolvane::chat {
namespace {

using nlohmann::json;

json parse_line(std::string_view line)
{
    const std::string text = decode_utf8_lossy(line);
    const std::string_view trimmed = trim_unicode_space(text);
    // A discarded value is not an object, so a blank line drops out at the same is_object test as
    // broken JSON.
    if (trimmed.empty())
        return json(json::value_t::discarded);
    // The false turns exceptions off: malformed text gives a discarded value instead of a throw.
    return json::parse(trimmed, nullptr, false);
}

std::optional<std::string> non_empty_text(const json& object, const char* key)
{
    if (!object.is_object())
        return std::nullopt;
    const auto it = object.find(key);
    if (it == object.end() || !it->is_string())
        return std::nullopt;
    std::string text = it->get<std::string>();
    if (text.empty())
        return std::nullopt;
    return text;
}

} // namespace

std::optional<std::string> answer_text(std::string_view line, AnswerMember member)
{
    const json value = parse_line(line);
    if (member == AnswerMember::GenerateResponse)
        return non_empty_text(value, "response");
    if (!value.is_object())
        return std::nullopt;
    const auto message = value.find("message");
    if (message == value.end())
        return std::nullopt;
    // "message" may hold a value of another type, which non_empty_text rejects: {"message":"hi"}
    // gives nullopt.
    return non_empty_text(*message, "content");
}

std::optional<std::string> stream_error_text(std::string_view line)
{
    return non_empty_text(parse_line(line), "error");
}

} // namespace tolvane::chat
