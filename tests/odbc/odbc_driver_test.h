// The fixture of the ODBC tests that run on both drivers: the channel table,
// the peers, a table name unique to each test, and the open of a table.
#pragma once

#include <string>

#include <gtest/gtest.h>

#include "channels/channel_ops.h"
#include "channels/channel_test_support.h"
#include "odbc_peers.h"
#include "tables/odbc/odbc.h"

namespace tv::odbc {

using testing::peers;

// PostgreSQL, PostgreSQL through the DSN asking for the driver's cursor
// fetch (kPgCursorDsn), SQLite.
enum class Driver { kPg, kPgCursor, kSqlite };

class OdbcDriverTest : public channels::ChannelTest, public ::testing::WithParamInterface<Driver> {
 protected:
  void SetUp() override {
    ChannelTest::SetUp();
    odbc$install();
    if (!peers().odbc_ready) GTEST_SKIP() << peers().odbc_reason;
    if (pg() && !peers().pg_ready) GTEST_SKIP() << peers().pg_reason;
  }
  bool pg() const { return GetParam() != Driver::kSqlite; }
  // Runs SQL on this driver's database; PostgreSQL keeps the names' case only
  // when they are quoted, so its texts are written with quoted names.
  bool exec(const std::string& sql) const { return pg() ? peers().pg_sql(sql) : peers().sqlite_sql(sql); }
  std::string source() const {
    if (!pg()) return testing::kSqliteDsn;
    return std::string(GetParam() == Driver::kPg ? testing::kPgDsn : testing::kPgCursorDsn) + "?user=" +
           testing::kPgUser + "&password=" + testing::kPgPassword;
  }
  // A table name unique to this test, so the runs of both drivers and of
  // several tests in one database never meet.
  std::string unique(const std::string& base) const {
    static const char* const kSuffix[] = {"_PG", "_PC", "_SL"};
    return base + kSuffix[static_cast<int>(GetParam())] +
           std::to_string(::testing::UnitTest::GetInstance()->current_test_info()->line());
  }
  // Opens the table on a new channel (open mode 1 reads; 4 reads, writes
  // and deletes).
  int open(const std::string& table, int* status, int mode = 1) {
    int lun = -1;
    const char q = table.find('\'') == std::string::npos ? '\'' : '"';
    *status = channels::lun$open_internal(&lun, q + table + q + " in " + source(), "", runtime::kKindOdbc, mode, 0, 0, 0, "");
    return *status == 0 ? lun : -1;
  }
  // The rows of a query as the database's own client prints them ("|"
  // between values, one row a line).
  std::string query(const std::string& sql) const { return pg() ? peers().pg_query(sql) : peers().sqlite_query(sql); }
  struct Key {
    int32_t position, length, number, no_change;
  };
};

inline std::string driver_name(const ::testing::TestParamInfo<Driver>& i) {
  return i.param == Driver::kPg ? "PostgreSQL" : i.param == Driver::kPgCursor ? "PostgreSQLCursorDsn" : "SQLite";
}

}  // namespace tv::odbc
