#include "chat/translation.hpp"

#include "core/unicode_text.hpp"

#include <array>

namespace tolvane::chat {
namespace {

constexpr std::size_t MAX_TRANSLATION_CHARS = 1000;

// The first line whose trimmed text is not empty, trimmed; the empty text when there is none. A
// carriage return before the line feed is white space, so trimming removes it.
std::string_view first_non_blank_line(std::string_view text)
{
    while (!text.empty()) {
        const std::size_t feed = text.find('\n');
        const std::string_view line = unicode::trim_white_space(text.substr(0, feed));
        if (!line.empty())
            return line;
        if (feed == std::string_view::npos)
            break;
        text.remove_prefix(feed + 1);
    }
    return {};
}

std::string_view remove_repeated_prefix(std::string_view text, std::string_view prefix)
{
    while (text.starts_with(prefix))
        text.remove_prefix(prefix.size());
    return text;
}

// A thinking model that was not told to keep its thoughts to itself puts them first, between
// "<think>" and "</think>"; the translation is what follows. An unclosed block leaves nothing.
std::string_view without_leading_think_block(std::string_view text)
{
    constexpr std::string_view open = "<think>";
    constexpr std::string_view close = "</think>";
    const std::string_view trimmed = unicode::trim_white_space(text);
    if (!trimmed.starts_with(open))
        return text;
    const std::size_t end = trimmed.find(close, open.size());
    return end == std::string_view::npos ? std::string_view{} : trimmed.substr(end + close.size());
}

bool is_quote(char c)
{
    return c == '"' || c == '\'' || c == '`';
}

} // namespace

const std::string_view TRANSLATION_INSTRUCTION
    = "Translate the user question below from whichever language it is written in into English. If it is already "
      "English, return it unchanged. Reply with ONLY the English translation as plain text. Do not answer the "
      "question. No commentary, no quotation marks, no preface.\n\nQuestion: ";

std::string translation_prompt(std::string_view query)
{
    std::string prompt(TRANSLATION_INSTRUCTION);
    prompt.append(query);
    return prompt;
}

std::string_view strip_translation_quotes(std::string_view text)
{
    while (!text.empty() && is_quote(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && is_quote(text.back()))
        text.remove_suffix(1);
    return text;
}

std::expected<std::string, std::string> clean_translation(std::string_view response)
{
    std::string_view text = first_non_blank_line(unicode::trim_white_space(without_leading_think_block(response)));
    for (const std::string_view prefix :
        std::array<std::string_view, 4>{ "Translation:", "translation:", "English:", "english:" })
        text = remove_repeated_prefix(text, prefix);
    text = unicode::trim_white_space(strip_translation_quotes(unicode::trim_white_space(text)));
    if (text.empty())
        return std::unexpected(std::string("empty translation"));
    return std::string(unicode::first_code_points(text, MAX_TRANSLATION_CHARS));
}

} // namespace tolvane::chat
