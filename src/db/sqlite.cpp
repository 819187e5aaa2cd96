/*
 * Implements the SQLite wrapper: a Connection opens the file and prepares Statements, which bind
 * parameters, step and read columns. Values are bound before the first step, and columns are read
 * only after a step has answered true. Both classes own one raw handle, and a move leaves null
 * behind, so each handle is released once. Error text is mostly taken from the connection, where a
 * later call can replace it, so it is copied into a string right after the failure.
 */
#include "db/sqlite.hpp"

#include "core/unicode_text.hpp"

#include <sqlite3.h>

#include <limits>

namespace tolvane::db {
namespace {

// SQLITE_OPEN_NOMUTEX leaves out SQLite's own locking of the connection, so two threads must not
// use one at the same time. SQLITE_OPEN_CREATE means a caller that must not create the file has to
// check for it first.
constexpr int OPEN_FLAGS = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX;
constexpr int BUSY_TIMEOUT_MS = 5000;

} // namespace

Statement::Statement(Statement&& other) noexcept
    : m_db(other.m_db)
    , m_statement(other.m_statement)
{
    // Finalising a null statement does nothing, so the moved-from object can be destroyed without
    // releasing the handle twice.
    other.m_statement = nullptr;
}

Statement::~Statement()
{
    sqlite3_finalize(m_statement);
}

std::string Statement::error() const
{
    return sqlite3_errmsg(m_db);
}

Status Statement::bind(int index, std::int64_t value)
{
    if (sqlite3_bind_int64(m_statement, index, value) != SQLITE_OK)
        return std::unexpected(error());
    return {};
}

Status Statement::bind(int index, std::string_view text)
{
    // The length is passed on as an int, so a larger size is refused before the cast could change
    // it. An empty view may carry a null pointer, which SQLite would bind as NULL; the "" below
    // keeps it an empty text.
    if (text.size() > static_cast<std::size_t>(std::numeric_limits<int>::max()))
        return std::unexpected(std::string("string or blob too big"));
    // A view has no terminator, so the length is always given; SQLITE_TRANSIENT copies the bytes.
    if (sqlite3_bind_text(
            m_statement, index, text.empty() ? "" : text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT)
        != SQLITE_OK)
        return std::unexpected(error());
    return {};
}

Status Statement::bind(int index, std::optional<std::int64_t> value)
{
    if (value)
        return bind(index, *value);
    if (sqlite3_bind_null(m_statement, index) != SQLITE_OK)
        return std::unexpected(error());
    return {};
}

Status Statement::bind(int index, const std::optional<std::string>& text)
{
    if (text)
        return bind(index, std::string_view(*text));
    if (sqlite3_bind_null(m_statement, index) != SQLITE_OK)
        return std::unexpected(error());
    return {};
}

// Needs no size check like the one for text, since sqlite3_bind_blob64 takes a 64-bit length.
Status Statement::bind_blob(int index, std::span<const std::byte> bytes)
{
    int rc = SQLITE_OK;
    if (bytes.empty())
        rc = sqlite3_bind_zeroblob(m_statement, index, 0);
    else
        rc = sqlite3_bind_blob64(m_statement, index, bytes.data(), bytes.size(), SQLITE_TRANSIENT);
    if (rc != SQLITE_OK)
        return std::unexpected(error());
    return {};
}

std::expected<bool, std::string> Statement::step()
{
    const int rc = sqlite3_step(m_statement);
    if (rc == SQLITE_ROW)
        return true;
    if (rc == SQLITE_DONE)
        return false;
    return std::unexpected(error());
}

Status Statement::run()
{
    // Rows that do appear are stepped over and dropped, so the statement still runs to its end.
    return for_each_row([] {});
}

void Statement::reset()
{
    // The result is ignored because sqlite3_reset only repeats the error of the last step, which
    // step() has already returned.
    sqlite3_reset(m_statement);
}

bool Statement::read(int column, std::int64_t& out) const
{
    // The type is tested first because sqlite3_column_int64 converts silently: a text "12" would
    // otherwise be read as 12.
    if (sqlite3_column_type(m_statement, column) != SQLITE_INTEGER)
        return false;
    out = sqlite3_column_int64(m_statement, column);
    return true;
}

bool Statement::read_view(int column, std::string_view& out) const
{
    if (sqlite3_column_type(m_statement, column) != SQLITE_TEXT)
        return false;
    // The text is fetched before its size, so the byte count refers to the UTF-8 form. Taking the
    // size from SQLite also keeps any zero bytes inside the text.
    const auto* bytes = reinterpret_cast<const char*>(sqlite3_column_text(m_statement, column));
    const auto size = static_cast<std::size_t>(sqlite3_column_bytes(m_statement, column));
    const std::string_view text = bytes == nullptr ? std::string_view{} : std::string_view(bytes, size);
    if (!unicode::is_valid_utf8(text))
        return false;
    out = text;
    return true;
}

bool Statement::read(int column, std::string& out) const
{
    std::string_view text;
    if (!read_view(column, text))
        return false;
    out.assign(text);
    return true;
}

// NULL is a successful read that clears `out`; false is left for a value of another type.
bool Statement::read(int column, std::optional<std::int64_t>& out) const
{
    if (sqlite3_column_type(m_statement, column) == SQLITE_NULL) {
        out.reset();
        return true;
    }
    std::int64_t value = 0;
    if (!read(column, value))
        return false;
    out = value;
    return true;
}

bool Statement::read(int column, std::optional<std::string>& out) const
{
    if (sqlite3_column_type(m_statement, column) == SQLITE_NULL) {
        out.reset();
        return true;
    }
    std::string value;
    if (!read(column, value))
        return false;
    out = std::move(value);
    return true;
}

bool Statement::read(int column, std::optional<std::string_view>& out) const
{
    if (sqlite3_column_type(m_statement, column) == SQLITE_NULL) {
        out.reset();
        return true;
    }
    std::string_view value;
    if (!read_view(column, value))
        return false;
    out = value;
    return true;
}

bool Statement::read_blob(int column, std::optional<std::span<const std::byte>>& out) const
{
    const int type = sqlite3_column_type(m_statement, column);
    if (type == SQLITE_NULL) {
        out.reset();
        return true;
    }
    if (type != SQLITE_BLOB)
        return false;
    const auto* bytes = static_cast<const std::byte*>(sqlite3_column_blob(m_statement, column));
    const auto size = static_cast<std::size_t>(sqlite3_column_bytes(m_statement, column));
    // SQLite gives a null pointer for a zero-length blob. It becomes a present but empty span,
    // which keeps it apart from the NULL handled above.
    out = bytes == nullptr ? std::span<const std::byte>{} : std::span<const std::byte>(bytes, size);
    return true;
}

std::expected<Connection, std::string> Connection::open(const std::filesystem::path& file)
{
    sqlite3* db = nullptr;
    const int rc = sqlite3_open_v2(file.c_str(), &db, OPEN_FLAGS, nullptr);
    if (rc != SQLITE_OK) {
        // A failed open usually still yields a handle that holds the message and must be closed.
        // It is null when SQLite could not allocate one, and then only the code can be turned into
        // text.
        std::string message = db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
        sqlite3_close(db);
        return std::unexpected(std::move(message));
    }
    sqlite3_extended_result_codes(db, 1);
    // A locked database is retried for up to this long before the call fails as busy.
    sqlite3_busy_timeout(db, BUSY_TIMEOUT_MS);
    return Connection(db);
}

std::expected<std::string, std::string> Connection::read_value_bytes(
    const char* table, const char* column, std::int64_t rowid)
{
    sqlite3_blob* blob = nullptr;
    // The 0 asks for read-only access. Opening fails when the row does not exist or its value is
    // neither text nor a blob, for instance NULL.
    if (sqlite3_blob_open(m_db, "main", table, column, rowid, 0, &blob) != SQLITE_OK) {
        sqlite3_blob_close(blob);
        return std::unexpected(error_message());
    }
    const int size = sqlite3_blob_bytes(blob);
    std::string bytes;
    int rc = SQLITE_OK;
    // The length handed in may be more than asked for (the buffer's grown capacity): the value's own
    // size is what is kept.
    bytes.resize_and_overwrite(static_cast<std::size_t>(size), [&](char* data, std::size_t) {
        // The code is kept outside the lambda, which must return a length even when the read
        // fails; the contents are then discarded below.
        rc = sqlite3_blob_read(blob, data, size, 0);
        return static_cast<std::size_t>(size);
    });
    // Closed before rc is examined, so both outcomes release the handle. The message is then built
    // from the saved code instead of the connection's latest error.
    sqlite3_blob_close(blob);
    if (rc != SQLITE_OK)
        return std::unexpected(std::string(sqlite3_errstr(rc)));
    return bytes;
}

Connection::Connection(Connection&& other) noexcept
    : m_db(other.m_db)
{
    other.m_db = nullptr;
}

// Every statement of an operation is finalised before its connection goes, so close cannot be left
// with busy statements.
Connection::~Connection()
{
    sqlite3_close(m_db);
}

Status Connection::execute(const char* sql)
{
    if (sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr) != SQLITE_OK)
        return std::unexpected(error_message());
    return {};
}

std::expected<Statement, std::string> Connection::prepare(std::string_view sql)
{
    sqlite3_stmt* statement = nullptr;
    // The length is passed because a view has no terminator. Only the first statement in `sql` is
    // compiled; text holding several belongs in execute().
    if (sqlite3_prepare_v2(m_db, sql.data(), static_cast<int>(sql.size()), &statement, nullptr) != SQLITE_OK) {
        sqlite3_finalize(statement);
        return std::unexpected(error_message());
    }
    return Statement(m_db, statement);
}

std::int64_t Connection::last_insert_rowid() const
{
    return sqlite3_last_insert_rowid(m_db);
}

std::string Connection::error_message() const
{
    return sqlite3_errmsg(m_db);
}

} // namespace tolvane::db
