/*
 * Turns command arguments into C++ values, or into an error text that names the key and the
 * command. Each reader first calls a find helper, which settles bytes payloads and absent keys,
 * then checks the JSON type and copies the value out. The find helpers return pointers to values
 * held by the arguments, so these must not be used after the arguments change. take_text alone
 * alters the arguments: it moves the string out.
 */
#include "commands/arg_reader.hpp"

#include <cmath>
#include <fmt/format.h>
#include <limits>

namespace tolvane::arg {
namespace {

using nlohmann::json;

// Every error text starts with this: key "path" and command "open" give "invalid args `path` for
// command `open`: ".
std::string prefix(std::string_view key, const CommandArgs& args)
{
    return fmt::format("invalid args `{}` for command `{}`: ", key, args.command());
}

std::string missing_key(std::string_view key, const CommandArgs& args)
{
    return prefix(key, args) + fmt::format("command {} missing required key {}", args.command(), key);
}

std::string bytes_payload(std::string_view key, const CommandArgs& args)
{
    return prefix(key, args)
        + fmt::format(
            "command {} expected a value for key {} but the IPC call used a bytes payload", args.command(), key);
}

// How the JSON reader names a value it did not expect.
std::string describe(const json& value)
{
    // Kinds without a case of their own, such as binary, end up as "value".
    switch (value.type()) {
    case json::value_t::null:
        return "null";
    case json::value_t::boolean:
        return fmt::format("boolean `{}`", value.get<bool>());
    case json::value_t::number_integer:
        return fmt::format("integer `{}`", value.get<std::int64_t>());
    case json::value_t::number_unsigned:
        return fmt::format("integer `{}`", value.get<std::uint64_t>());
    case json::value_t::number_float:
        return fmt::format("floating point `{}`", value.get<double>());
    case json::value_t::string:
        // dump() adds the quotes and escapes, so the text abc is shown as: string "abc".
        return fmt::format("string {}", value.dump());
    case json::value_t::array:
        return "sequence";
    case json::value_t::object:
        return "map";
    default:
        return "value";
    }
}

// For a value of the wrong JSON kind: null where text is needed ends in "invalid type: null,
// expected a string".
std::string invalid_type(std::string_view key, const CommandArgs& args, const json& found, std::string_view expected)
{
    return prefix(key, args) + fmt::format("invalid type: {}, expected {}", describe(found), expected);
}

// For a value of the right kind that is not acceptable, such as a number out of range.
std::string invalid_value(std::string_view key, const CommandArgs& args, const json& found, std::string_view expected)
{
    return prefix(key, args) + fmt::format("invalid value: {}, expected {}", describe(found), expected);
}

// Reads a JSON integer within [0, max]: a fractional number is a type error, a negative or larger
// integer a value error.
std::expected<std::uint64_t, std::string> read_unsigned(
    std::string_view key, const CommandArgs& args, const json& value, std::uint64_t max, std::string_view kind)
{
    // True for signed and unsigned integers alike, but false for any floating point value, so even
    // 3.0 is a type error.
    if (value.is_number_integer()) {
        // The parser stores non-negative integers as unsigned, values built in code may be signed.
        if (!value.is_number_unsigned() && value.get<std::int64_t>() < 0)
            return std::unexpected(invalid_value(key, args, value, kind));
        // Negative numbers are gone by now, so the conversion to unsigned cannot wrap.
        const auto number = value.get<std::uint64_t>();
        // With max 255 and kind "u8", 256 ends in "invalid value: integer `256`, expected u8".
        if (number > max)
            return std::unexpected(invalid_value(key, args, value, kind));
        return number;
    }
    return std::unexpected(invalid_type(key, args, value, kind));
}

// Finds an optional argument: absent or null gives nullptr; a bytes payload is an error.
std::expected<const json*, std::string> find_optional(std::string_view key, const CommandArgs& args)
{
    // Tested before the lookup, so a call of the wrong form is reported as such and not taken for
    // an argument left out.
    if (args.is_bytes_payload())
        return std::unexpected(bytes_payload(key, args));
    const json* value = args.find(key);
    // The nullptr is a success, not an error. Callers have to test two layers: first the expected,
    // then the pointer inside it, before they dereference.
    if (value == nullptr || value->is_null())
        return nullptr;
    return value;
}

// Finds a required argument: absent is the missing-key error (null is left to the type check).
std::expected<const json*, std::string> find_required(std::string_view key, const CommandArgs& args)
{
    if (args.is_bytes_payload())
        return std::unexpected(bytes_payload(key, args));
    const json* value = args.find(key);
    // A null value passes here and then fails the caller's type check, so it is reported as
    // "invalid type: null" and not as a missing key.
    if (value == nullptr)
        return std::unexpected(missing_key(key, args));
    return value;
}

// Finds a required string argument.
std::expected<const json*, std::string> find_text(std::string_view key, const CommandArgs& args)
{
    auto value = find_required(key, args);
    if (!value)
        return std::unexpected(value.error());
    if (!(*value)->is_string())
        return std::unexpected(invalid_type(key, args, **value, "a string"));
    return *value;
}

} // namespace

std::expected<std::string, std::string> Text::read(const CommandArgs& args) const
{
    auto value = find_text(key, args);
    if (!value)
        return std::unexpected(value.error());
    return (*value)->get<std::string>();
}

std::expected<std::string, std::string> Path::read(const CommandArgs& args) const
{
    auto value = find_text(key, args);
    if (!value)
        return std::unexpected(value.error());
    const std::string& path = (*value)->get_ref<const std::string&>();
    // A std::string may hold NUL characters, and find searches its full length, so one in the
    // middle is found too.
    if (path.find('\0') != std::string::npos)
        return std::unexpected(invalid_value(key, args, **value, "a path without NUL characters"));
    return path;
}

std::expected<std::optional<std::string>, std::string> OptText::read(const CommandArgs& args) const
{
    auto value = find_optional(key, args);
    if (!value)
        return std::unexpected(value.error());
    if (*value == nullptr)
        return std::nullopt;
    if (!(*value)->is_string())
        return std::unexpected(invalid_type(key, args, **value, "a string"));
    return (*value)->get<std::string>();
}

std::expected<std::optional<bool>, std::string> OptBool::read(const CommandArgs& args) const
{
    auto value = find_optional(key, args);
    if (!value)
        return std::unexpected(value.error());
    if (*value == nullptr)
        return std::nullopt;
    // No conversion takes place: 1 and "true" are both type errors.
    if (!(*value)->is_boolean())
        return std::unexpected(invalid_type(key, args, **value, "a boolean"));
    return (*value)->get<bool>();
}

std::expected<std::optional<std::uint32_t>, std::string> OptU32::read(const CommandArgs& args) const
{
    auto value = find_optional(key, args);
    if (!value)
        return std::unexpected(value.error());
    if (*value == nullptr)
        return std::nullopt;
    auto number = read_unsigned(key, args, **value, std::numeric_limits<std::uint32_t>::max(), "u32");
    if (!number)
        return std::unexpected(number.error());
    // read_unsigned has already refused anything above the 32-bit maximum, such as 4294967296, so
    // the cast loses nothing.
    return static_cast<std::uint32_t>(*number);
}

std::expected<std::optional<double>, std::string> OptNumber::read(const CommandArgs& args) const
{
    auto value = find_optional(key, args);
    if (!value)
        return std::unexpected(value.error());
    if (*value == nullptr)
        return std::nullopt;
    // Integers count as numbers too, so 1 is read as 1.0.
    if (!(*value)->is_number())
        return std::unexpected(invalid_type(key, args, **value, "f64"));
    return (*value)->get<double>();
}

std::expected<std::uint64_t, std::string> U64::read(const CommandArgs& args) const
{
    auto value = find_required(key, args);
    if (!value)
        return std::unexpected(value.error());
    // The range test cannot fail with this maximum. An integer too large for 64 bits is parsed as
    // floating point, so it ends as a type error.
    return read_unsigned(key, args, **value, std::numeric_limits<std::uint64_t>::max(), "u64");
}

std::expected<std::vector<ChatMsg>, std::string> ChatMessages::read(const CommandArgs& args) const
{
    auto value = find_required(key, args);
    if (!value)
        return std::unexpected(value.error());
    const json& list = **value;
    // An empty list passes and gives an empty vector; whether that is acceptable is left to the
    // caller.
    if (!list.is_array())
        return std::unexpected(invalid_type(key, args, list, "a sequence"));
    std::vector<ChatMsg> messages;
    messages.reserve(list.size());
    for (const json& item : list) {
        // Errors about an item carry the key of the whole list, not the item's position. The first
        // bad item ends the read, and the messages gathered so far are dropped.
        if (!item.is_object())
            return std::unexpected(invalid_type(key, args, item, "struct ChatMsg"));
        ChatMsg message;
        // "role" is checked before "content", so an item lacking both is reported for "role".
        // Other members are ignored. The targets point into message, which is why it is moved into
        // the list only after this loop.
        for (auto [field, target] : { std::pair{ "role", &message.role }, std::pair{ "content", &message.content } }) {
            const auto it = item.find(field);
            if (it == item.end())
                return std::unexpected(prefix(key, args) + fmt::format("missing field `{}`", field));
            if (!it->is_string())
                return std::unexpected(invalid_type(key, args, *it, "a string"));
            *target = it->get<std::string>();
        }
        messages.push_back(std::move(message));
    }
    return messages;
}

std::expected<std::vector<std::uint8_t>, std::string> Bytes::read(const CommandArgs& args) const
{
    auto value = find_required(key, args);
    if (!value)
        return std::unexpected(value.error());
    const json& list = **value;
    // Bytes that came as a request body rather than as a list of numbers.
    if (list.is_binary())
        return std::vector<std::uint8_t>(list.get_binary().begin(), list.get_binary().end());
    if (!list.is_array())
        return std::unexpected(invalid_type(key, args, list, "a sequence"));
    std::vector<std::uint8_t> bytes;
    bytes.reserve(list.size());
    for (const json& item : list) {
        // The limit of 255 makes the cast below exact. One bad element fails the whole read: 256
        // and -1 as value errors, 1.5 as a type error.
        auto byte = read_unsigned(key, args, item, 255, "u8");
        if (!byte)
            return std::unexpected(byte.error());
        bytes.push_back(static_cast<std::uint8_t>(*byte));
    }
    return bytes;
}

} // namespace tolvane::arg

namespace tolvane {

// After a success the key is still present, but its string has been moved from and its content is
// unspecified. Read each key this way once, and after any other reader that needs it.
std::expected<std::string, std::string> take_text(CommandArgs& args, std::string_view key)
{
    // This check has to come first: it proves that the key exists and holds a string, which the
    // unchecked dereference and get_ref below rely on. On failure the arguments stay untouched.
    if (auto found = arg::find_text(key, args); !found)
        return std::unexpected(found.error());
    return std::move(args.find(key)->get_ref<std::string&>());
}

} // namespace tolvane
