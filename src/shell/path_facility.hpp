#pragma once

#include "commands/command_call.hpp"

#include <nlohmann/json.hpp>

namespace tolvane::shell {

// The path operations that the page uses around exports. Pure functions of their arguments.

// "path.join" {paths: [text…]}: joins the parts as the file system does (a part that is absolute
// starts the path anew) and answers the joined path.
CommandResult path_join(const nlohmann::json& args);

// "path.dirname" {path}: answers the folder part of the path; a path without one fails with
// "Path does not have a parent".
CommandResult path_dirname(const nlohmann::json& args);

} // namespace tolvane::shell
