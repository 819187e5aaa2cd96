#include "shell/page_message.hpp"

#include <cstddef>
#include <memory>
#include <optional>
#include <utility>

namespace tolvane::shell {
namespace {

constexpr std::string_view INVALID_CALL = "invalid page call: expected {cmd, args}";

struct ObjectUnref {
    void operator()(gpointer object) const { g_object_unref(object); }
};
using Value = std::unique_ptr<JSCValue, ObjectUnref>;

struct Free {
    void operator()(gpointer memory) const { g_free(memory); }
};
using Text = std::unique_ptr<char, Free>;

Value property(JSCValue* object, const char* name)
{
    return Value(jsc_value_object_get_property(object, name));
}

std::expected<PageMessage, std::string> read_through_json(JSCValue* message)
{
    const Text text(jsc_value_to_json(message, 0));
    nlohmann::json call = nlohmann::json::parse(text ? text.get() : "", nullptr, false);
    if (!call.is_object() || !call.contains("cmd") || !call["cmd"].is_string())
        return std::unexpected(std::string(INVALID_CALL));
    nlohmann::json args = call.contains("args") ? std::move(call["args"]) : nlohmann::json::object();
    if (args.is_null())
        args = nlohmann::json::object();
    return PageMessage{ std::move(call["cmd"].get_ref<std::string&>()), std::move(args) };
}

// The name under "cmd" when its JSON text is the name itself in quotes, with nothing escaped: then the
// text holds the exact name (a lone surrogate, for one, would be escaped).
std::optional<std::string> plain_name(JSCValue* message)
{
    const Value cmd = property(message, "cmd");
    if (!jsc_value_is_string(cmd.get()))
        return std::nullopt;
    const Text json(jsc_value_to_json(cmd.get(), 0));
    const std::string_view text = json ? json.get() : "";
    if (text.size() < 2 || text.front() != '"' || text.back() != '"' || text.find('\\') != std::string_view::npos)
        return std::nullopt;
    return std::string(text.substr(1, text.size() - 2));
}

// The UTF-16 length of valid UTF-8 text.
std::size_t utf16_length(std::string_view text)
{
    std::size_t units = 0;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        units += (byte & 0xC0) != 0x80 ? 1 : 0; // a character starts here
        units += byte >= 0xF0 ? 1 : 0; // outside the BMP: a surrogate pair
    }
    return units;
}

// A script string as UTF-8, when it converts whole: the conversion stops short at a lone surrogate,
// which the length then shows.
std::optional<std::string> whole_text(JSCValue* string)
{
    GBytes* bytes = jsc_value_to_string_as_bytes(string);
    gsize size = 0;
    const auto* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
    std::string text(data != nullptr ? data : "", size);
    g_bytes_unref(bytes);
    const Value length = property(string, "length");
    if (!jsc_value_is_number(length.get())
        || static_cast<double>(utf16_length(text)) != jsc_value_to_double(length.get()))
        return std::nullopt;
    return text;
}

} // namespace

std::expected<PageMessage, std::string> read_page_message(JSCValue* message, BulkTextKey bulk_text_key)
{
    if (!jsc_value_is_object(message))
        return read_through_json(message);
    const auto name = plain_name(message);
    const std::string key(name ? bulk_text_key(*name) : std::string_view{});
    if (key.empty())
        return read_through_json(message);
    const Value args = property(message, "args");
    if (!jsc_value_is_object(args.get()) || jsc_value_is_array(args.get()))
        return read_through_json(message);
    const Value member = property(args.get(), key.c_str());
    if (!jsc_value_is_string(member.get()))
        return read_through_json(message);
    auto text = whole_text(member.get());
    if (!text)
        return read_through_json(message);
    // The rest of the message goes through JSON as usual, with an empty text in the bulk text's place.
    const Value empty(jsc_value_new_string(jsc_value_get_context(message), ""));
    jsc_value_object_set_property(args.get(), key.c_str(), empty.get());
    auto call = read_through_json(message);
    if (call)
        call->args[key] = std::move(*text);
    return call;
}

} // namespace tolvane::shell
