/*
 * Decides which addresses belong to the page and which of them are calls, and turns a call into a
 * command name with JSON arguments. Reading goes in two steps: read_body_call_head settles the
 * name, keys and expected lengths from the address and headers alone, and body_call_args later
 * checks the body against that head and adds it to the arguments. The command table decides
 * whether the body is text, bytes or absent.
 */
#include "shell/body_call.hpp"

#include "commands/command_table.hpp"
#include "core/unicode_text.hpp"
#include "shell/asset_store.hpp"

#include <algorithm>
#include <charconv>
#include <cstddef>
#include <optional>

namespace tolvane::shell {
namespace {

constexpr std::string_view INVALID_CALL = "invalid page call: expected {cmd, args}";
constexpr std::string_view CUT_SHORT = "invalid page call: the body is not the length the page sent";
constexpr std::string_view NOT_UTF8 = "invalid page call: the body is not valid UTF-8 text";

// An absent header and an empty one are treated alike. The whole text must be digits that fit
// size_t, so "12a", "-1" and " 5" give none.
std::optional<std::size_t> read_decimal(std::optional<std::string_view> header)
{
    const std::string_view text = header.value_or("");
    std::size_t value = 0;
    const auto [end, parse_error] = std::from_chars(text.begin(), text.end(), value);
    if (text.empty() || parse_error != std::errc() || end != text.end())
        return std::nullopt;
    return value;
}

// The byte offset in valid UTF-8 `text` after `units` UTF-16 code units; none when that falls inside
// a character (between the halves of a surrogate pair) or past the end.
std::optional<std::size_t> utf8_offset(std::string_view text, std::size_t units)
{
    std::size_t counted = 0;
    std::size_t pos = 0;
    while (counted < units && pos < text.size()) {
        const std::size_t start = pos;
        unicode::next_code_point(text, pos);
        // A four-byte sequence is a surrogate pair in UTF-16. For "a", such a character and "b", 3
        // units end at byte 5, while 2 units overshoot to 3 and give none.
        counted += pos - start == 4 ? 2 : 1;
    }
    if (counted != units)
        return std::nullopt;
    return pos;
}

} // namespace

bool is_page_address(std::string_view uri)
{
    return uri == PAGE_ORIGIN
        || (uri.starts_with(PAGE_ORIGIN) && uri.size() > PAGE_ORIGIN.size()
            && (uri[PAGE_ORIGIN.size()] == '/' || uri[PAGE_ORIGIN.size()] == '?' || uri[PAGE_ORIGIN.size()] == '#'));
}

bool is_body_call(std::string_view uri)
{
    return is_page_address(uri) && uri.substr(PAGE_ORIGIN.size()).starts_with(BODY_CALL_PATH);
}

bool may_navigate_to(std::string_view uri)
{
    if (!is_page_address(uri))
        return false;
    // Every spelling of the call's folder is refused, not only the one that reaches a call: the engine
    // keeps a percent-encoded name or doubled slashes as written, and the page loaded at such an
    // address would look for its scripts inside that folder and never start.
    std::string_view path = uri.substr(PAGE_ORIGIN.size());
    // The query and fragment are cut off first, so a call path quoted inside them does not block a
    // navigation.
    path = path.substr(0, path.find_first_of("?#"));
    std::string decoded = percent_decode(path);
    decoded.erase(std::unique(decoded.begin(), decoded.end(), [](char a, char b) { return a == '/' && b == '/'; }),
        decoded.end());
    return !decoded.starts_with(BODY_CALL_PATH);
}

bool body_call_allowed(std::string_view method, std::optional<std::string_view> origin)
{
    return method == "POST" && (!origin || *origin == PAGE_ORIGIN);
}

std::expected<BodyCallHead, std::string> read_body_call_head(
    std::string_view uri, std::optional<std::string_view> length, std::optional<std::string_view> split)
{
    if (!is_body_call(uri))
        return std::unexpected(std::string(INVALID_CALL));
    std::string_view rest = uri.substr(PAGE_ORIGIN.size() + BODY_CALL_PATH.size());
    rest = rest.substr(0, rest.find('#'));
    const std::size_t query_start = rest.find('?');
    const std::string_view name = rest.substr(0, query_start);
    const std::string_view query = query_start == std::string_view::npos ? "" : rest.substr(query_start + 1);

    const CommandEntry* entry = find_command(name);
    // A known command without bulk text, bytes or answer gets the same error as an unknown one.
    if (entry == nullptr || (entry->bulk_text.empty() && entry->bulk_bytes.empty() && !entry->bulk_answer))
        return std::unexpected("Command " + std::string(name) + " not found");
    BodyCallHead head{ std::string(name), nlohmann::json::object(), std::string(entry->bulk_text), BodyKind::Text };
    head.second_key = entry->bulk_text_after;
    // Bytes take precedence when an entry names both kinds; with neither, the call expects an
    // empty body.
    if (!entry->bulk_bytes.empty()) {
        head.body_key = entry->bulk_bytes;
        head.body_kind = BodyKind::Bytes;
    } else if (head.body_key.empty()) {
        head.body_kind = BodyKind::None;
    }

    const auto body_length = read_decimal(length);
    // The split header is required only when there is a second text; otherwise it is ignored and 0
    // stands in.
    const auto first_length = head.second_key.empty() ? std::optional<std::size_t>(0) : read_decimal(split);
    if (!body_length || !first_length)
        return std::unexpected(std::string(INVALID_CALL));
    head.body_length = *body_length;
    head.split = *first_length;
    if (!query.empty()) {
        const auto text = percent_decode_strict(query);
        if (!text)
            return std::unexpected(std::string(INVALID_CALL));
        // With exceptions switched off, malformed JSON yields a discarded value, which is_object()
        // then refuses.
        head.args = nlohmann::json::parse(*text, nullptr, false);
        // A body key already in the query would be overwritten by the body later, so the clash is
        // refused. An empty key means that there is no such body.
        const auto names_a_body = [&](const std::string& key) { return !key.empty() && head.args.contains(key); };
        if (!head.args.is_object() || names_a_body(head.body_key) || names_a_body(head.second_key))
            return std::unexpected(std::string(INVALID_CALL));
    }
    return head;
}

std::expected<nlohmann::json, std::string> body_call_args(BodyCallHead head, std::string body)
{
    // The page sends its texts as UTF-8; other bytes would be saved as a store that no load can read.
    if (head.body_kind == BodyKind::Text && !unicode::is_valid_utf8(body))
        return std::unexpected(std::string(NOT_UTF8));
    // Measured in the page's unit: a four-byte character in a text counts 2 here, though it takes
    // 4 bytes of the body.
    const std::size_t length = head.body_kind == BodyKind::Text ? unicode::utf16_length(body) : body.size();
    if (length != head.body_length)
        return std::unexpected(std::string(CUT_SHORT));
    switch (head.body_kind) {
    case BodyKind::None:
        if (!body.empty())
            return std::unexpected(std::string(CUT_SHORT));
        break;
    case BodyKind::Bytes:
        head.args[head.body_key] = nlohmann::json::binary(std::vector<std::uint8_t>(body.begin(), body.end()));
        break;
    case BodyKind::Text:
        if (head.second_key.empty()) {
            head.args[head.body_key] = std::move(body);
            break;
        }
        const auto first_end = utf8_offset(body, head.split);
        if (!first_end)
            return std::unexpected(std::string(CUT_SHORT));
        // The second text is copied out before resize cuts it off: "abcde" with split 2 gives
        // "cde" here and leaves "ab" for the first key.
        head.args[head.second_key] = body.substr(*first_end);
        body.resize(*first_end);
        head.args[head.body_key] = std::move(body);
        break;
    }
    // `args` is a member, so without the move it would be copied, large body included.
    return std::move(head.args);
}

} // namespace tolvane::shell
