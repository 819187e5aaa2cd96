#pragma once

#include "db/doc_index.hpp"
#include "db/sqlite.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>
#include <vector>

namespace tolvane::db::test {

// A test with its own data folder and direct SQL access to doc_index.db, for arranging rows the
// program would not write itself (old schemas, old timestamps, injected failures).
class DocIndexTest : public ::testing::Test {
protected:
    std::filesystem::path db_file() const { return m_home.data_dir() / "doc_index.db"; }

    Connection raw() const
    {
        std::filesystem::create_directories(m_home.data_dir());
        auto connection = Connection::open(db_file());
        if (!connection)
            throw std::runtime_error(connection.error());
        return std::move(*connection);
    }

    void sql(const char* statements) const
    {
        auto connection = raw();
        auto done = connection.execute(statements);
        ASSERT_TRUE(done) << done.error() << "\n" << statements;
    }

    std::int64_t scalar(const std::string& query) const
    {
        auto connection = raw();
        auto statement = connection.prepare(query);
        EXPECT_TRUE(statement) << query;
        if (!statement)
            return -1;
        auto stepped = statement->step();
        std::int64_t value = -1;
        EXPECT_TRUE(stepped && *stepped && statement->read(0, value)) << query;
        return value;
    }

    static std::string chunk_json(const std::vector<std::string>& chunks) { return nlohmann::json(chunks).dump(); }

    tolvane::test::ScopedDataHome m_home;
};

} // namespace tolvane::db::test
