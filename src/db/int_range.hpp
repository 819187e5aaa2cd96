#pragma once

#include <cstdint>
#include <expected>
#include <limits>
#include <string>

namespace tolvane::db {

// SQLite integers are signed 64-bit; a larger unsigned value cannot be stored as it is.
inline std::expected<std::int64_t, std::string> to_sql_integer(std::uint64_t value)
{
    if (value > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
        return std::unexpected(std::string("integer value out of range for the database"));
    return static_cast<std::int64_t>(value);
}

} // namespace tolvane::db
