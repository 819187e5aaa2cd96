/*
 * Turns the server's JSON text into an offer for this platform, no offer, or an error. The version
 * is read and compared first, and only a newer release has its platform entry and remaining texts
 * read. Each text goes through text_member, which tells an absent member from one of the wrong
 * type. Failures come back as values, and the first one met ends the parse.
 */
#include "updater/manifest.hpp"

#include "updater/version_order.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace tolvane::updater {
namespace {

std::expected<std::string, std::string> text_member(const nlohmann::json& object, const char* key, bool required)
{
    const auto found = object.find(key);
    // JSON null counts as absent, so a null "notes" gives an empty text, while a number there is
    // an error although notes are optional.
    if (found == object.end() || found->is_null()) {
        if (required)
            return std::unexpected(fmt::format("update manifest has no \"{}\"", key));
        return std::string();
    }
    if (!found->is_string())
        return std::unexpected(fmt::format("update manifest's \"{}\" is not a text", key));
    return found->get<std::string>();
}

} // namespace

std::expected<std::optional<UpdateInfo>, std::string> parse_manifest(
    std::string_view text, std::string_view current_version)
{
    // The false argument turns parse exceptions off: bad JSON gives a discarded value, which the
    // next test catches.
    const auto manifest = nlohmann::json::parse(text, nullptr, false);
    if (manifest.is_discarded() || !manifest.is_object())
        return std::unexpected(std::string("update manifest is not a JSON object"));

    auto version = text_member(manifest, "version", true);
    if (!version)
        return std::unexpected(version.error());
    auto newer = is_newer_version(*version, current_version);
    if (!newer)
        return std::unexpected(newer.error());
    // Returning here means that a manifest with an equal or older version needs no "platforms" at
    // all.
    if (!*newer)
        return std::optional<UpdateInfo>{};

    const auto platforms = manifest.find("platforms");
    if (platforms == manifest.end() || !platforms->is_object())
        return std::unexpected(std::string("update manifest has no \"platforms\""));
    const auto entry = platforms->find(UPDATE_PLATFORM);
    if (entry == platforms->end() || !entry->is_object())
        return std::unexpected(fmt::format("update {} is not offered for {}", *version, UPDATE_PLATFORM));

    UpdateInfo info;
    // Moved only now, because the error just above still names the version.
    info.version = std::move(*version);
    for (auto [target, object, key, required] : {
             std::tuple{ &info.date, &manifest, "pub_date", false },
             std::tuple{ &info.notes, &manifest, "notes", false },
             std::tuple{ &info.url, &*entry, "url", true },
             std::tuple{ &info.signature, &*entry, "signature", true },
         }) {
        auto value = text_member(*object, key, required);
        if (!value)
            return std::unexpected(value.error());
        *target = std::move(*value);
    }
    return info;
}

} // namespace tolvane::updater
