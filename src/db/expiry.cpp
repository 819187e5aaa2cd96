/*
 * Deletes documents that have gone unused too long, together with their chunks and embeddings. The
 * day count becomes a cutoff in milliseconds, a select collects the ids older than it, and each id
 * is then deleted in a transaction of its own. The first failure ends the loop and is returned,
 * while documents deleted before it stay deleted.
 */
#include "db/expiry.hpp"

#include "db/connection.hpp"
#include "db/doc_index.hpp"

#include <limits>
#include <vector>

namespace tolvane::db {
namespace {

constexpr std::int64_t MS_PER_DAY = 86'400'000;

// now − days × one day, saturating instead of wrapping for absurd day counts.
std::int64_t cutoff_ms(std::uint64_t days)
{
    constexpr auto lowest = std::numeric_limits<std::int64_t>::min();
    const std::int64_t now = now_ms();
    // The largest day count whose product still fits is 106'751'991'167. Anything above answers
    // the lowest integer, and because the select compares with a strict "<", no row can then match
    // and nothing expires.
    if (days > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max() / MS_PER_DAY))
        return lowest;
    const std::int64_t age = static_cast<std::int64_t>(days) * MS_PER_DAY;
    return now - age;
}

// A time equal to the cutoff is kept: with cutoff 1000, a row with last_used_at 0 and indexed_at
// 900 is selected, one with last_used_at 1000 is not.
std::expected<std::vector<std::int64_t>, std::string> stale_document_ids(Connection& connection, std::int64_t cutoff)
{
    auto query = connection.prepare(
        "SELECT id FROM documents WHERE CASE WHEN last_used_at > 0 THEN last_used_at ELSE indexed_at END < ?1");
    if (!query)
        return std::unexpected(std::move(query.error()));
    if (auto bound = query->bind(1, cutoff); !bound)
        return std::unexpected(std::move(bound.error()));
    std::vector<std::int64_t> ids;
    auto read = query->for_each_row([&] {
        std::int64_t id = 0;
        if (query->read(0, id))
            ids.push_back(id);
    });
    if (!read)
        return std::unexpected(std::move(read.error()));
    return ids;
}

Status delete_document(Connection& connection, std::int64_t id)
{
    // The order matters: embeddings are found through document_chunks, so they must go while those
    // rows still exist.
    static constexpr const char* DELETES[] = {
        "DELETE FROM chunk_embeddings WHERE document_chunk_id IN (SELECT id FROM document_chunks WHERE document_id = "
        "?1)",
        "DELETE FROM document_chunks WHERE document_id = ?1",
        "DELETE FROM documents WHERE id = ?1",
    };
    return in_transaction(connection, [&]() -> Status {
        for (const char* sql : DELETES) {
            if (auto deleted = connection.run(sql, id); !deleted)
                return deleted;
        }
        return {};
    });
}

} // namespace

std::expected<std::uint64_t, std::string> expire_unused_documents(std::uint64_t days)
{
    auto connection = connect_existing();
    if (!connection)
        return std::unexpected(std::move(connection.error()));
    if (!*connection)
        return 0;
    // The select's statement is finished before the deletes begin, so no read stays open under them.
    auto ids = stale_document_ids(**connection, cutoff_ms(days));
    if (!ids)
        return std::unexpected(std::move(ids.error()));
    for (const std::int64_t id : *ids) {
        if (auto deleted = delete_document(**connection, id); !deleted)
            return std::unexpected(std::move(deleted.error()));
    }
    return ids->size();
}

} // namespace tolvane::db
