/*
 * Decides whether one version text is strictly newer than another. parse breaks each text into
 * three numbers and a list of pre-release identifiers, rejecting malformed input instead of
 * guessing. compare then goes through the numbers and, if they tie, the identifiers, with a
 * negative, zero or positive result. The parsed pieces are views into the caller's texts, so
 * nothing parsed is kept beyond the call.
 */
#include "updater/version_order.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <optional>
#include <vector>

namespace tolvane::updater {
namespace {

struct Version {
    std::uint64_t major = 0, minor = 0, patch = 0;
    // Views into the parsed text, which must outlive this object. An empty list means a full
    // release.
    std::vector<std::string_view> pre_release;
};

bool is_digits(std::string_view text)
{
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool is_identifier(std::string_view text)
{
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
    });
}

// A numeric part: digits without a leading zero (except "0" itself), fitting 64 bits.
std::optional<std::uint64_t> numeric(std::string_view text)
{
    if (!is_digits(text) || (text.size() > 1 && text[0] == '0'))
        return std::nullopt;
    std::uint64_t value = 0;
    // A number too big for 64 bits, such as 18446744073709551616, is reported as an error and
    // makes the version invalid.
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

// Keeps empty parts, so that callers can reject them: "1..2" gives "1", "" and "2", and an empty
// text gives one empty part.
std::vector<std::string_view> split(std::string_view text, char separator)
{
    std::vector<std::string_view> parts;
    for (;;) {
        const auto at = text.find(separator);
        parts.push_back(text.substr(0, at));
        if (at == std::string_view::npos)
            return parts;
        text.remove_prefix(at + 1);
    }
}

std::optional<Version> parse(std::string_view text)
{
    if (text.starts_with('v'))
        text.remove_prefix(1);
    // Build metadata goes first because it may contain a hyphen: in "1.2.3+a-b" the search for a
    // pre-release would otherwise find one. With "v1.2.3-rc.1+7", this leaves "1.2.3-rc.1", then
    // the pre-release is "rc" and "1", and the core "1.2.3".
    if (const auto plus = text.find('+'); plus != std::string_view::npos) {
        const auto build = split(text.substr(plus + 1), '.');
        if (!std::all_of(build.begin(), build.end(), is_identifier))
            return std::nullopt;
        text = text.substr(0, plus);
    }
    Version version;
    if (const auto dash = text.find('-'); dash != std::string_view::npos) {
        version.pre_release = split(text.substr(dash + 1), '.');
        for (auto identifier : version.pre_release) {
            // An all-digit identifier must also be a proper number, so "-rc.01" is invalid, while
            // "+01" passes as build metadata. This lets compare_identifier take a missing number
            // to mean alphanumeric.
            if (!is_identifier(identifier) || (is_digits(identifier) && !numeric(identifier)))
                return std::nullopt;
        }
        text = text.substr(0, dash);
    }
    const auto core = split(text, '.');
    if (core.size() != 3)
        return std::nullopt;
    auto major = numeric(core[0]), minor = numeric(core[1]), patch = numeric(core[2]);
    if (!major || !minor || !patch)
        return std::nullopt;
    version.major = *major;
    version.minor = *minor;
    version.patch = *patch;
    return version;
}

// Numeric identifiers compare as numbers and sort before alphanumeric ones, which compare as ASCII.
int compare_identifier(std::string_view a, std::string_view b)
{
    const auto number_a = is_digits(a) ? numeric(a) : std::nullopt;
    const auto number_b = is_digits(b) ? numeric(b) : std::nullopt;
    // By number, "2" sorts before "10", which a text comparison would reverse.
    if (number_a && number_b)
        return *number_a < *number_b ? -1 : *number_a > *number_b;
    if (number_a || number_b)
        return number_a ? -1 : 1;
    return a.compare(b) < 0 ? -1 : a.compare(b) > 0;
}

int compare(const Version& a, const Version& b)
{
    for (auto [x, y] : { std::pair{ a.major, b.major }, { a.minor, b.minor }, { a.patch, b.patch } }) {
        if (x != y)
            return x < y ? -1 : 1;
    }
    // Reached with equal numbers. Two releases tie, and a release beats its own pre-release: 1.0.0
    // is above 1.0.0-rc.1.
    if (a.pre_release.empty() || b.pre_release.empty())
        return a.pre_release.empty() == b.pre_release.empty() ? 0 : (a.pre_release.empty() ? 1 : -1);
    const auto common = std::min(a.pre_release.size(), b.pre_release.size());
    for (std::size_t i = 0; i < common; ++i) {
        if (int order = compare_identifier(a.pre_release[i], b.pre_release[i]); order != 0)
            return order;
    }
    // With all shared identifiers equal, the longer list is newer: "rc" sorts before "rc.1".
    return a.pre_release.size() < b.pre_release.size() ? -1 : a.pre_release.size() > b.pre_release.size();
}

} // namespace

std::expected<bool, std::string> is_newer_version(std::string_view candidate, std::string_view current)
{
    const auto parsed_candidate = parse(candidate);
    if (!parsed_candidate)
        return std::unexpected(fmt::format("not a valid version: \"{}\"", candidate));
    const auto parsed_current = parse(current);
    if (!parsed_current)
        return std::unexpected(fmt::format("not a valid version: \"{}\"", current));
    // Equal versions are not newer, and neither are versions that differ only in build metadata.
    return compare(*parsed_candidate, *parsed_current) > 0;
}

} // namespace tolvane::updater
