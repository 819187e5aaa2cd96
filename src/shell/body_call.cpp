#include "shell/body_call.hpp"

#include "commands/command_table.hpp"
#include "core/unicode_text.hpp"
#include "shell/asset_store.hpp"

#include <algorithm>
#include <charconv>
#include <optional>

namespace tolvane::shell {
namespace {

constexpr std::string_view INVALID_CALL = "invalid page call: expected {cmd, args}";
constexpr std::string_view CUT_SHORT = "invalid page call: the body is not the length the page sent";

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
    std::string_view uri, std::optional<std::string_view> length)
{
    if (!is_body_call(uri))
        return std::unexpected(std::string(INVALID_CALL));
    std::string_view rest = uri.substr(PAGE_ORIGIN.size() + BODY_CALL_PATH.size());
    rest = rest.substr(0, rest.find('#'));
    const std::size_t query_start = rest.find('?');
    const std::string_view name = rest.substr(0, query_start);
    const std::string_view query = query_start == std::string_view::npos ? "" : rest.substr(query_start + 1);

    BodyCallHead head{ std::string(name), nlohmann::json::object(), std::string(bulk_text_key(name)), BodyKind::Text };
    if (head.body_key.empty()) {
        head.body_key = bulk_bytes_key(name);
        head.body_kind = BodyKind::Bytes;
    }
    if (head.body_key.empty())
        return std::unexpected("Command " + head.name + " not found");

    const std::string_view length_text = length.value_or("");
    const auto [end, parse_error] = std::from_chars(length_text.begin(), length_text.end(), head.body_length);
    if (length_text.empty() || parse_error != std::errc() || end != length_text.end())
        return std::unexpected(std::string(INVALID_CALL));
    if (!query.empty()) {
        const auto text = percent_decode_strict(query);
        if (!text)
            return std::unexpected(std::string(INVALID_CALL));
        head.args = nlohmann::json::parse(*text, nullptr, false);
        if (!head.args.is_object() || head.args.contains(head.body_key))
            return std::unexpected(std::string(INVALID_CALL));
    }
    return head;
}

std::expected<nlohmann::json, std::string> body_call_args(BodyCallHead head, std::string body)
{
    const std::size_t length = head.body_kind == BodyKind::Text ? unicode::utf16_length(body) : body.size();
    if (length != head.body_length)
        return std::unexpected(std::string(CUT_SHORT));
    if (head.body_kind == BodyKind::Text)
        head.args[head.body_key] = std::move(body);
    else
        head.args[head.body_key] = nlohmann::json::binary(std::vector<std::uint8_t>(body.begin(), body.end()));
    return std::move(head.args);
}

} // namespace tolvane::shell
