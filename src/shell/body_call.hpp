#pragma once

#include <nlohmann/json.hpp>

#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace tolvane::shell {

// The page's own origin, where its documents and its calls come from.
inline constexpr std::string_view PAGE_ORIGIN = "tolvane://localhost";

// Whether `uri` is the page's origin or an address inside it.
bool is_page_address(std::string_view uri);

// A page call whose one large argument (a whole store's text, an exported file's bytes) travels as
// the body of a POST to the page's own scheme rather than inside a script message: the window's
// thread then never converts megabytes into a script value, and the body is read on the blocking
// pool. The address names the command, the query holds its other arguments as percent-encoded JSON:
//   tolvane://localhost/__call/save_chats?%7B%22keepUnreadable%22%3Atrue%7D
// and the header BODY_LENGTH_HEADER the body's length as the page measures it (UTF-16 code units of
// a text, bytes of bytes), so that a body lost or cut short on its way is refused rather than saved.
// The answer is the bridge's envelope, {"ok":true,"value":…} or {"error":…,"ok":false}, as JSON text,
// or, when the value is a text, that text's own UTF-8 bytes, marked by the header ANSWER_KIND_HEADER
// with the value "text" (so a whole file's text is neither escaped into JSON nor parsed back).
// A command with two large texts sends them one after the other in the body, with the UTF-16 length
// of the first in the header BODY_SPLIT_HEADER. A command that only answers megabytes (it has no large
// argument) is called with an empty body.
inline constexpr std::string_view BODY_CALL_PATH = "/__call/";
inline constexpr const char* BODY_LENGTH_HEADER = "Tolvane-Body-Length";
inline constexpr const char* BODY_SPLIT_HEADER = "Tolvane-Body-Split";
inline constexpr const char* ANSWER_KIND_HEADER = "Tolvane-Answer";

// Whether a request for `uri` is a body call (it is not an asset of the page).
bool is_body_call(std::string_view uri);

// Whether the view may navigate to `uri`, in its main frame or any other: only to the page's own
// addresses, and never to a body call's. The call's address answers an envelope, not a page, so a
// link, a script or a form sent there would replace the page until the program restarts.
bool may_navigate_to(std::string_view uri);

// Only the page itself may make a body call: a POST from the page's own origin. The engine sends no
// Origin header with a request to the document's own origin, and always sends one with a POST from
// any other, so the header is either absent or names the page's origin. (The window also checks, as
// the bridge does, that the request comes from its view while that shows the page.)
bool body_call_allowed(std::string_view method, std::optional<std::string_view> origin);

enum class BodyKind { Text, Bytes, None };

// What the address of a body call says: the command, the arguments besides the body, and the key and
// kind under which the body joins them (with a second text, the key it goes under and the length of
// the first).
struct BodyCallHead {
    std::string name;
    nlohmann::json args;
    std::string body_key;
    BodyKind body_kind = BodyKind::Text;
    std::size_t body_length = 0;
    std::string second_key;
    std::size_t split = 0;
};

// Reads a body call's address and its length and split headers (none: absent). Fails with the text
// its envelope carries: "Command <name> not found" for a command that neither takes a body nor
// answers megabytes, "invalid page call: expected {cmd, args}" when the query is not a JSON object or
// names a body's key itself, or a header the command needs is absent or not a decimal number.
std::expected<BodyCallHead, std::string> read_body_call_head(
    std::string_view uri, std::optional<std::string_view> length, std::optional<std::string_view> split = {});

// The call's arguments: the head's, with the body under its key (or its two texts under theirs), as
// text or as bytes. Fails with "invalid page call: the body is not valid UTF-8 text" when a body that
// should be text is not, and with "invalid page call: the body is not the length the page sent" when it
// is not that length (an empty body is the only length of a call without one).
std::expected<nlohmann::json, std::string> body_call_args(BodyCallHead head, std::string body);

} // namespace tolvane::shell
