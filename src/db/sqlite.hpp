#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

struct sqlite3;
struct sqlite3_stmt;

// A thin RAII layer over the SQLite C interface, private to src/db. One Connection serves one
// operation on one thread and is closed when it goes out of scope; its statements must not outlive
// it. Errors are SQLite's own message for the connection (sqlite3_errmsg).
namespace tolvane::db {

using Status = std::expected<void, std::string>;

class Statement {
public:
    Statement(Statement&& other) noexcept;
    Statement& operator=(Statement&&) = delete;
    Statement(const Statement&) = delete;
    ~Statement();

    // Positional parameters count from 1 ("?1").
    Status bind(int index, std::int64_t value);
    Status bind(int index, std::string_view text);
    Status bind(int index, const std::string& text) { return bind(index, std::string_view(text)); }
    Status bind(int index, std::optional<std::int64_t> value);
    Status bind(int index, const std::optional<std::string>& text);
    // A zero-length blob stays a blob (SQLite would otherwise store NULL for an empty buffer).
    Status bind_blob(int index, std::span<const std::byte> bytes);

    // Binds the values to ?1, ?2 ... in order; the first failure ends the binding.
    template <typename... Values> Status bind_all(const Values&... values)
    {
        Status status;
        int index = 0;
        ((status = status ? bind(++index, values) : status), ...);
        return status;
    }

    // One step: true when a row is ready, false when the statement has finished.
    std::expected<bool, std::string> step();
    // Steps to the end, for statements that produce no rows.
    Status run();
    // Steps to the end, calling `on_row()` for every row; a failed step is the error, so a result
    // is never quietly cut short.
    template <typename OnRow> Status for_each_row(OnRow on_row)
    {
        for (;;) {
            auto stepped = step();
            if (!stepped)
                return std::unexpected(std::move(stepped.error()));
            if (!*stepped)
                return {};
            on_row();
        }
    }
    // Back to the start with the same bindings, so one prepared insert serves many rows.
    void reset();

    // Type-strict column reads: each answers false, leaving `out` alone, when the column holds a
    // value of another storage class (a NULL where text is wanted, a number stored as text...).
    // Text must also be well-formed UTF-8.
    bool read(int column, std::int64_t& out) const;
    bool read(int column, std::string& out) const;
    bool read(int column, std::optional<std::int64_t>& out) const;
    bool read(int column, std::optional<std::string>& out) const;
    // Text without a copy; valid until the next step, reset or destruction.
    bool read_view(int column, std::string_view& out) const;
    bool read(int column, std::string_view& out) const { return read_view(column, out); }
    bool read(int column, std::optional<std::string_view>& out) const;
    // The blob stays valid until the next step, reset or destruction; absent for NULL.
    bool read_blob(int column, std::optional<std::span<const std::byte>>& out) const;

    template <typename... Values> bool read_row(Values&... values) const
    {
        int column = 0;
        return (read(column++, values) && ...);
    }

private:
    friend class Connection;
    Statement(sqlite3* db, sqlite3_stmt* statement)
        : m_db(db)
        , m_statement(statement)
    {
    }
    std::string error() const;

    sqlite3* m_db;
    sqlite3_stmt* m_statement;
};

class Connection {
public:
    // Opens (creating when missing) the file read-write with extended result codes and a busy
    // timeout of 5000 ms; no PRAGMA is issued.
    static std::expected<Connection, std::string> open(const std::filesystem::path& file);

    Connection(Connection&& other) noexcept;
    Connection& operator=(Connection&&) = delete;
    Connection(const Connection&) = delete;
    ~Connection();

    // Runs one or more statements without parameters.
    Status execute(const char* sql);
    std::expected<Statement, std::string> prepare(std::string_view sql);
    // Prepares one statement with ?1, ?2 ... bound to the values.
    template <typename... Values>
    std::expected<Statement, std::string> prepare_bound(std::string_view sql, const Values&... values)
    {
        auto statement = prepare(sql);
        if (!statement)
            return statement;
        if (auto bound = statement->bind_all(values...); !bound)
            return std::unexpected(std::move(bound.error()));
        return statement;
    }
    // Prepares, binds ?1, ?2 ... and runs one statement that produces no rows.
    template <typename... Values> Status run(std::string_view sql, const Values&... values)
    {
        auto statement = prepare_bound(sql, values...);
        if (!statement)
            return std::unexpected(std::move(statement.error()));
        return statement->run();
    }
    // The first column of the first row as an integer; nullopt when the statement gives no row or
    // the column is not an integer.
    template <typename... Values>
    std::expected<std::optional<std::int64_t>, std::string> query_integer(std::string_view sql, const Values&... values)
    {
        auto statement = prepare_bound(sql, values...);
        if (!statement)
            return std::unexpected(std::move(statement.error()));
        auto stepped = statement->step();
        if (!stepped)
            return std::unexpected(std::move(stepped.error()));
        std::int64_t value = 0;
        if (!*stepped || !statement->read(0, value))
            return std::nullopt;
        return value;
    }
    // The bytes of the value in `column` of row `rowid`, read straight from the file into the result: a
    // statement would first gather a value of megabytes into a buffer of its own.
    std::expected<std::string, std::string> read_value_bytes(const char* table, const char* column, std::int64_t rowid);
    std::int64_t last_insert_rowid() const;
    std::string error_message() const;

private:
    explicit Connection(sqlite3* db)
        : m_db(db)
    {
    }
    sqlite3* m_db;
};

// Runs `body` between "BEGIN DEFERRED" and "COMMIT". When the body or the commit fails, "ROLLBACK"
// is executed and the first failure's text returned, so none of the body's writes stay.
template <typename Body> Status in_transaction(Connection& connection, Body&& body)
{
    if (auto begun = connection.execute("BEGIN DEFERRED"); !begun)
        return begun;
    Status outcome = body();
    if (outcome)
        outcome = connection.execute("COMMIT");
    if (!outcome)
        (void)connection.execute("ROLLBACK");
    return outcome;
}

} // namespace tolvane::db
