#pragma once

#include "db/sqlite.hpp"

namespace tolvane::db {

// Moves the rows of the old single-table cache `doc_chunks` into documents/document_chunks (with
// version 0, so they are never a cache hit) and drops it. Safe to run again after a partial run:
// every insert ignores rows already present. Runs on open_doc_index's connection.
Status migrate_legacy_doc_chunks(Connection& connection);

} // namespace tolvane::db
