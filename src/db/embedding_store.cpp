/*
 * Stores chunk embeddings as blobs of 32-bit floats keyed by chunk id, and reads them back beside
 * their chunks. A caller lists the chunks of a path that have no embedding yet, computes the
 * vectors and stores them under the listed ids. The functions that read treat a missing database
 * file as a path without chunks, while storing creates the file. Reading rests on one visitor that
 * hands out a row at a time, and the loading function collects copies from it.
 */
#include "db/embedding_store.hpp"

#include "db/connection.hpp"

#include <bit>
#include <cstring>
#include <limits>

namespace tolvane::db {

// The blob format is four bytes of IEEE 754 per value; the memcpy and bit_cast below rely on both.
static_assert(sizeof(float) == 4 && std::numeric_limits<float>::is_iec559);

// Writes each value least significant byte first whatever the machine, so the file can move
// between machines: 1.0f has the bits 0x3F800000 and becomes 00 00 80 3F.
std::vector<std::byte> embed_blob_from_floats(std::span<const float> values)
{
    std::vector<std::byte> blob(values.size() * 4);
    if constexpr (std::endian::native == std::endian::little) {
        // The data pointer of an empty range may be null, which memcpy does not allow even for
        // zero bytes.
        if (!values.empty())
            std::memcpy(blob.data(), values.data(), blob.size());
    } else {
        for (std::size_t i = 0; i < values.size(); ++i) {
            const auto bits = std::bit_cast<std::uint32_t>(values[i]);
            for (std::size_t b = 0; b < 4; ++b)
                blob[i * 4 + b] = static_cast<std::byte>(bits >> (8 * b));
        }
    }
    return blob;
}

std::vector<float> embed_floats_from_blob(std::span<const std::byte> blob)
{
    // The division rounds down, so one to three trailing bytes are ignored: a blob of 10 bytes
    // gives 2 floats. It also keeps the copy within the blob.
    std::vector<float> values(blob.size() / 4);
    copy_floats_from_blob(blob, values);
    return values;
}

// The size of out alone decides how much is read, so the blob must hold at least four bytes for
// each float in out.
void copy_floats_from_blob(std::span<const std::byte> blob, std::span<float> out)
{
    if constexpr (std::endian::native == std::endian::little) {
        if (!out.empty())
            std::memcpy(out.data(), blob.data(), out.size() * 4);
    } else {
        for (std::size_t i = 0; i < out.size(); ++i) {
            std::uint32_t bits = 0;
            // Widened before the shift, because shifting a std::byte by 8 or more would lose its
            // bits.
            for (std::size_t b = 0; b < 4; ++b)
                bits |= static_cast<std::uint32_t>(blob[i * 4 + b]) << (8 * b);
            out[i] = std::bit_cast<float>(bits);
        }
    }
}

std::expected<std::vector<UnembeddedChunk>, std::string> list_unembedded_chunks(const std::string& path)
{
    auto connection = connect_existing();
    if (!connection)
        return std::unexpected(std::move(connection.error()));
    std::vector<UnembeddedChunk> chunks;
    if (!*connection)
        return chunks;
    // NOT IN would match no row at all if the inner list held a NULL; document_chunk_id is an
    // INTEGER PRIMARY KEY and so never is one.
    auto query
        = (*connection)
              ->prepare_bound(
                  "SELECT dc.id, dc.chunk_text FROM document_chunks dc JOIN documents d ON dc.document_id = d.id WHERE "
                  "d.file_path = ?1 AND dc.id NOT IN (SELECT document_chunk_id FROM chunk_embeddings) ORDER BY "
                  "dc.chunk_index",
                  path);
    if (!query)
        return std::unexpected(std::move(query.error()));
    auto read = query->for_each_row([&] {
        UnembeddedChunk chunk;
        // A row that cannot be read is left out and the listing goes on.
        if (query->read_row(chunk.id, chunk.chunk_text))
            chunks.push_back(std::move(chunk));
    });
    if (!read)
        return std::unexpected(std::move(read.error()));
    return chunks;
}

// Writes the batch in one transaction and stops at the first item that fails. An id that already
// has an embedding, or comes twice in the batch, ends up with the last one written. Nothing checks
// that the chunk still exists.
std::expected<void, std::string> store_chunk_embeddings(std::span<const ChunkEmbedding> items)
{
    auto connection = connect_creating();
    if (!connection)
        return std::unexpected(std::move(connection.error()));
    auto insert
        = connection->prepare("INSERT OR REPLACE INTO chunk_embeddings (document_chunk_id, embedding) VALUES (?1, ?2)");
    return in_transaction(*connection, [&]() -> Status {
        if (!insert)
            return std::unexpected(insert.error());
        for (const ChunkEmbedding& item : items) {
            // The one prepared statement serves all items, so it must be reset before it takes the
            // next pair of values.
            insert->reset();
            Status done = insert->bind(1, item.document_chunk_id);
            if (done)
                done = insert->bind_blob(2, embed_blob_from_floats(item.embedding));
            if (done)
                done = insert->run();
            if (!done)
                return done;
        }
        return {};
    });
}

std::expected<bool, std::string> has_chunks(const std::string& path)
{
    auto connection = connect_existing();
    if (!connection)
        return std::unexpected(std::move(connection.error()));
    if (!*connection)
        return false;
    // EXISTS stops at the first matching chunk and yields 0 or 1, so no chunk text is loaded.
    auto exists = (*connection)
                      ->query_integer("SELECT EXISTS (SELECT 1 FROM document_chunks dc JOIN documents d ON "
                                      "dc.document_id = d.id WHERE d.file_path = ?1)",
                          path);
    if (!exists)
        return std::unexpected(std::move(exists.error()));
    return exists->value_or(0) != 0;
}

// Calls visit once per readable row, in chunk order, while the query is still running. SQLite's
// column memory lasts only until the next step, so visit must copy whatever it keeps.
std::expected<void, std::string> visit_chunks_with_embeddings(
    const std::string& path, const std::function<void(const ChunkRowView&)>& visit)
{
    auto connection = connect_existing();
    if (!connection)
        return std::unexpected(std::move(connection.error()));
    if (!*connection)
        return {};
    // The LEFT JOIN keeps chunks that have no embedding; an inner join would drop them.
    auto query
        = (*connection)
              ->prepare_bound("SELECT dc.chunk_text, dc.page_start, dc.page_end, dc.section_title, ce.embedding FROM "
                              "document_chunks dc "
                              "JOIN documents d ON dc.document_id = d.id LEFT JOIN chunk_embeddings ce ON "
                              "ce.document_chunk_id = dc.id "
                              "WHERE d.file_path = ?1 ORDER BY dc.chunk_index",
                  path);
    if (!query)
        return std::unexpected(std::move(query.error()));
    return query->for_each_row([&] {
        ChunkRowView row;
        if (query->read_row(row.chunk_text, row.page_start, row.page_end, row.section_title)
            && query->read_blob(4, row.embedding))
            visit(row);
    });
}

std::expected<std::vector<ChunkWithEmbedding>, std::string> load_chunks_with_embeddings(const std::string& path)
{
    std::vector<ChunkWithEmbedding> chunks;
    // Copies text, title and floats out of the row, since the result outlives the query. A chunk
    // without a title or an embedding keeps that field empty.
    auto read = visit_chunks_with_embeddings(path, [&](const ChunkRowView& row) {
        ChunkWithEmbedding chunk{ std::string(row.chunk_text), row.page_start, row.page_end, std::nullopt,
            std::nullopt };
        if (row.section_title)
            chunk.section_title.emplace(*row.section_title);
        if (row.embedding)
            chunk.embedding = embed_floats_from_blob(*row.embedding);
        chunks.push_back(std::move(chunk));
    });
    if (!read)
        return std::unexpected(std::move(read.error()));
    return chunks;
}

} // namespace tolvane::db
