#pragma once

#include "db/sqlite.hpp"

#include <expected>
#include <optional>
#include <string>

// How the operations of the document index reach the file (private to src/db).
namespace tolvane::db {

// Resolves doc_index.db, creates its folder with any missing parents and opens it (creating the file).
std::expected<Connection, std::string> connect_creating();

// Opens doc_index.db only when the file exists: none when it does not, so readers never create it.
std::expected<std::optional<Connection>, std::string> connect_existing();

} // namespace tolvane::db
