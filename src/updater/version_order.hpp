#pragma once

#include <expected>
#include <string>
#include <string_view>

// Ordering of release versions by semantic-versioning precedence: MAJOR.MINOR.PATCH, then an
// optional pre-release ("-rc.1", which sorts before the release) and optional build metadata
// ("+abc", ignored). A leading "v" is accepted. Pure functions; any thread.
namespace tolvane::updater {

// True when `candidate` is strictly newer than `current`; an error names a version that is not valid.
std::expected<bool, std::string> is_newer_version(std::string_view candidate, std::string_view current);

} // namespace tolvane::updater
