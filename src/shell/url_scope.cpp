/*
 * Decides whether a URL falls within a scope, using one of two comparisons. The opener matches
 * each pattern against the whole address as text, which also suits addresses such as "mailto:"
 * that have no host. The fetch check splits pattern and URL into parts and compares them one by
 * one, so a wildcard in the path can't reach into the host. Both go through scope_allows, which
 * applies the deny and allow lists.
 */
#include "shell/url_scope.hpp"

#include <algorithm>
#include <optional>

namespace tolvane::shell {
namespace {

// Changes ASCII letters only, whatever the locale; other bytes stay as they are.
std::string lowercase(std::string_view text)
{
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(),
        [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; });
    return out;
}

// The parts of an absolute hierarchical URL that a scope compares. The scheme and host are
// lowercased; a port equal to the scheme's default is dropped, as URL parsers do.
struct UrlParts {
    std::string scheme;
    std::string host;
    std::string port;
    std::string rest; // path, query and fragment; "/" when the URL has no path
};

std::optional<UrlParts> split_url(std::string_view url)
{
    const auto scheme_end = url.find("://");
    if (scheme_end == std::string_view::npos || scheme_end == 0)
        return std::nullopt;
    UrlParts parts;
    parts.scheme = lowercase(url.substr(0, scheme_end));
    std::string_view after = url.substr(scheme_end + 3);
    const auto authority_end = after.find_first_of("/?#");
    std::string_view authority = after.substr(0, authority_end);
    parts.rest = authority_end == std::string_view::npos ? "/" : std::string(after.substr(authority_end));
    if (parts.rest.front() != '/')
        parts.rest.insert(0, "/");
    if (const auto at = authority.rfind('@'); at != std::string_view::npos)
        authority.remove_prefix(at + 1);
    std::string_view host = authority;
    // A colon followed by ']' lies inside an IPv6 address: "[::1]" has no port, while "[::1]:8080"
    // has port "8080".
    if (const auto colon = authority.rfind(':');
        colon != std::string_view::npos && authority.find(']', colon) == std::string_view::npos) {
        host = authority.substr(0, colon);
        parts.port = std::string(authority.substr(colon + 1));
    }
    if (host.empty())
        return std::nullopt;
    parts.host = lowercase(host);
    if ((parts.scheme == "http" && parts.port == "80") || (parts.scheme == "https" && parts.port == "443"))
        parts.port.clear();
    return parts;
}

template <typename Matcher> bool scope_allows(const Scope& scope, std::string_view url, Matcher matches)
{
    const auto pattern_of = [](const nlohmann::json& value) -> std::string {
        if (!value.is_object())
            return {};
        const auto url_member = value.find("url");
        return url_member != value.end() && url_member->is_string() ? url_member->get<std::string>() : std::string();
    };
    const auto hit = [&](const nlohmann::json& value) {
        const std::string pattern = pattern_of(value);
        // Entries without a usable pattern are skipped in both lists.
        return !pattern.empty() && matches(pattern, url);
    };
    // An empty allow list refuses every URL, since any_of finds nothing.
    return std::none_of(scope.deny.begin(), scope.deny.end(), hit)
        && std::any_of(scope.allow.begin(), scope.allow.end(), hit);
}

bool whole_url_matches(std::string_view pattern, std::string_view url)
{
    // Schemes compare without regard to case; the rest of the address as written.
    const auto colon = url.find(':');
    if (colon == std::string_view::npos)
        return false;
    // Only the URL is normalised, so a pattern must spell its scheme in lower case to match.
    const std::string normalised = lowercase(url.substr(0, colon)) + std::string(url.substr(colon));
    return wildcard_matches(pattern, normalised);
}

} // namespace

bool url_pattern_matches(std::string_view pattern, std::string_view url)
{
    const auto wanted = split_url(pattern);
    const auto actual = split_url(url);
    if (!wanted || !actual)
        return false;
    // The port is compared as plain text, without wildcards. A pattern with no path has the rest
    // "/" and so matches only the root.
    return wanted->scheme == actual->scheme && wildcard_matches(wanted->host, actual->host)
        && wanted->port == actual->port && wildcard_matches(wanted->rest, actual->rest);
}

std::expected<void, std::string> check_opener_url(const Scope& scope, std::string_view url)
{
    if (scope_allows(scope, url, whole_url_matches))
        return {};
    return std::unexpected("Not allowed to open url " + std::string(url));
}

std::expected<void, std::string> check_fetch_url(const Scope& scope, std::string_view url)
{
    if (scope_allows(scope, url, url_pattern_matches))
        return {};
    return std::unexpected("url not allowed on the configured scope: " + std::string(url));
}

} // namespace tolvane::shell
