#pragma once

#include "shell/permissions.hpp"

#include <expected>
#include <string>
#include <string_view>

namespace tolvane::shell {

// URL checks of the scoped facilities. A scope value is {"url": pattern}; a URL passes when one
// allow value matches and no deny value does.

// Opener scope: each pattern is a wildcard over the whole address ("https://*"). Refuses with
// "Not allowed to open url <url>".
std::expected<void, std::string> check_opener_url(const Scope& scope, std::string_view url);

// HTTP fetch scope: each pattern is a URL pattern ("http://localhost:11434/**") whose scheme, host and
// port must equal the URL's and whose path wildcards match the rest. Refuses with
// "url not allowed on the configured scope: <url>".
std::expected<void, std::string> check_fetch_url(const Scope& scope, std::string_view url);

// One URL-pattern comparison as the fetch scope makes it.
bool url_pattern_matches(std::string_view pattern, std::string_view url);

} // namespace tolvane::shell
