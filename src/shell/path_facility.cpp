/*
 * Answers path questions from the text alone, without looking at the disk. Arguments of the wrong
 * shape come back as error texts instead of JSON exceptions.
 */
#include "shell/path_facility.hpp"

#include <filesystem>
#include <string>

namespace tolvane::shell {
namespace {

std::expected<std::string, std::string> text_member(const nlohmann::json& args, const char* key)
{
    // The object test and contains come first because at() throws on a missing key.
    if (!args.is_object() || !args.contains(key))
        return std::unexpected(std::string("missing required key ") + key);
    const auto& value = args.at(key);
    if (!value.is_string())
        return std::unexpected(std::string("invalid type for key ") + key + ": expected a string");
    return value.get<std::string>();
}

} // namespace

CommandResult path_join(const nlohmann::json& args)
{
    if (!args.is_object() || !args.contains("paths"))
        return std::unexpected("missing required key paths");
    const auto& parts = args.at("paths");
    if (!parts.is_array())
        return std::unexpected("invalid type for key paths: expected a list of strings");
    // An empty list answers an empty text. An empty last part adds a separator: "a" and "" give
    // "a/".
    std::filesystem::path joined;
    for (const auto& part : parts) {
        if (!part.is_string())
            return std::unexpected("invalid type for key paths: expected a list of strings");
        joined /= part.get<std::string>();
    }
    return joined.string();
}

CommandResult path_dirname(const nlohmann::json& args)
{
    auto path = text_member(args, "path");
    if (!path)
        return std::unexpected(path.error());
    std::filesystem::path value(*path);
    // A trailing separator names the same entry, whose parent is wanted.
    if (value.has_relative_path() && !value.has_filename())
        value = value.parent_path();
    // "/a/b/" was cut to "/a/b" above and gives "/a". "/" is its own parent and "a" has an empty
    // one, so both fail below.
    const std::filesystem::path parent = value.parent_path();
    if (parent.empty() || parent == value)
        return std::unexpected("Path does not have a parent");
    return parent.string();
}

} // namespace tolvane::shell
