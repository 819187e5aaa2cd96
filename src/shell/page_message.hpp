#pragma once

#include <jsc/jsc.h>
#include <nlohmann/json.hpp>

#include <expected>
#include <string>
#include <string_view>

namespace tolvane::shell {

// One page call as its script message {cmd, args} carried it.
struct PageMessage {
    std::string name;
    nlohmann::json args;
};

// The key of a command's text argument that may be megabytes long (a whole store), or empty.
using BulkTextKey = std::string_view (*)(std::string_view name);

// Reads a page call from its script message. The message is read through its JSON text, as the page
// would serialise it; "args" absent or null reads as an empty object. Only the bulk text that
// `bulk_text_key` names for the call's command is taken straight from the script value, which spares
// the window's thread writing that text out as JSON and parsing it back; the result is the same.
// Fails with "invalid page call: expected {cmd, args}" when the message is not an object with a
// string "cmd", or when its text cannot be read as JSON (a lone surrogate). The bulk text's member
// may be replaced in the script value. Main thread only: script values live there.
std::expected<PageMessage, std::string> read_page_message(JSCValue* message, BulkTextKey bulk_text_key);

} // namespace tolvane::shell
