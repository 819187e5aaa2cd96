#pragma once

#include "commands/command_call.hpp"
#include "core/chat_msg.hpp"

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <vector>

// Reading a command's arguments by key, with the error texts the page relies on:
//   auto args = read_args(call_args, arg::Text{"path"}, arg::U64{"fileSize"});
//   if (!args) return std::unexpected(args.error());
//   auto [path, file_size] = *args;
// Arguments are read in the order given; the first one that fails decides the error.
namespace tolvane {

namespace arg {

using ReadResult = std::expected<void, std::string>;

struct Text {
    std::string_view key;
    using value_type = std::string;
    std::expected<value_type, std::string> read(const CommandArgs& args) const;
};
// A path to hand to the file system. A NUL character ends a path there, so a path holding one would
// name another file (`good.txt\0.pdf` would read `good.txt`): it is refused as a value error.
struct Path {
    std::string_view key;
    using value_type = std::string;
    std::expected<value_type, std::string> read(const CommandArgs& args) const;
};
struct OptText {
    std::string_view key;
    using value_type = std::optional<std::string>;
    std::expected<value_type, std::string> read(const CommandArgs& args) const;
};
struct OptBool {
    std::string_view key;
    using value_type = std::optional<bool>;
    std::expected<value_type, std::string> read(const CommandArgs& args) const;
};
struct OptU32 {
    std::string_view key;
    using value_type = std::optional<std::uint32_t>;
    std::expected<value_type, std::string> read(const CommandArgs& args) const;
};
struct OptNumber {
    std::string_view key;
    using value_type = std::optional<double>;
    std::expected<value_type, std::string> read(const CommandArgs& args) const;
};
struct U64 {
    std::string_view key;
    using value_type = std::uint64_t;
    std::expected<value_type, std::string> read(const CommandArgs& args) const;
};
struct ChatMessages {
    std::string_view key;
    using value_type = std::vector<ChatMsg>;
    std::expected<value_type, std::string> read(const CommandArgs& args) const;
};
struct Bytes {
    std::string_view key;
    using value_type = std::vector<std::uint8_t>;
    std::expected<value_type, std::string> read(const CommandArgs& args) const;
};

} // namespace arg

// Reads the string under `key` as arg::Text does, with the same errors, and moves it out of the
// arguments instead of copying it: for a large text that is read once (a store's data).
std::expected<std::string, std::string> take_text(CommandArgs& args, std::string_view key);

template <typename... Specs>
std::expected<std::tuple<typename Specs::value_type...>, std::string> read_args(
    const CommandArgs& args, const Specs&... specs)
{
    std::optional<std::string> error;
    auto take = [&]<typename Spec>(const Spec& spec) -> typename Spec::value_type {
        if (error)
            return {};
        auto value = spec.read(args);
        if (!value) {
            error = std::move(value.error());
            return {};
        }
        return std::move(*value);
    };
    // A braced list evaluates its elements left to right, which gives the reading order.
    std::tuple<typename Specs::value_type...> values{ take(specs)... };
    if (error)
        return std::unexpected(std::move(*error));
    return values;
}

} // namespace tolvane
