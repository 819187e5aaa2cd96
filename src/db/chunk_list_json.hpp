#pragma once

#include <span>
#include <string>

namespace tolvane::db {

// The compact JSON text of an array of (well-formed UTF-8) strings, byte for byte what the JSON
// library writes, built in a fraction of its time: a document's chunk list runs to megabytes.
std::string chunk_list_json(std::span<const std::string> chunks);

}  // namespace tolvane::db
