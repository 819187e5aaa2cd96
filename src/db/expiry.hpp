#pragma once

#include <cstdint>
#include <expected>
#include <string>

namespace tolvane::db {

// Removes, each with its chunks and embeddings in one transaction, the documents whose last use (or,
// never used, their indexing time) lies more than `days` days back. Answers how many were selected;
// 0 without creating anything when the database file does not exist. Start-up calls it with 30.
std::expected<std::uint64_t, std::string> expire_unused_documents(std::uint64_t days);

} // namespace tolvane::db
