// Scans with other work on the same connection while they are open: a write
// that fails and one that succeeds part way through a scan, a second
// structure scanned inside the first, and a scan abandoned part way. Each on
// PostgreSQL, on PostgreSQL through a DSN asking for the driver's cursor fetch
// (UseDeclareFetch=1; the connections of structures turn it off), and on
// SQLite.
#include <cstring>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "channels/channel_ops.h"
#include "odbc_driver_test.h"
#include "runtime/status_codes.h"
#include "tables/odbc/odbc.h"
#include "tables/structure_block.h"

namespace tv::odbc {
namespace {

using runtime::ChannelBlock;

class OdbcScan : public OdbcDriverTest {
 protected:
  void TearDown() override {
    for (Channel& c : channels_) EXPECT_EQ(channels::lun$close(&c.lun, false), 0);
    channels_.clear();
    OdbcDriverTest::TearDown();
  }
  // A table of `rows` rows: ID 1.. and N = ID * 10.
  void make_table(const std::string& t, int rows) {
    ASSERT_TRUE(exec("create table \"" + t + "\" (\"ID\" integer primary key, \"N\" integer)"));
    std::string values;
    for (int i = 1; i <= rows; ++i) values += (i > 1 ? ", (" : "(") + std::to_string(i) + ", " + std::to_string(i * 10) + ")";
    ASSERT_TRUE(exec("insert into \"" + t + "\" values " + values));
  }
  struct Channel {
    int lun = -1;
    ChannelBlock* b = nullptr;
    tables::StructureBlock block;
  };
  // Opens the table for reading and writing, its row arrays `batch` rows.
  ChannelBlock* open(const std::string& t, int batch) {
    Channel& c = channels_.emplace_back();
    int st = 0;
    c.lun = OdbcDriverTest::open(t, &st, 4);
    EXPECT_EQ(st, 0);
    if (st != 0) {
      channels_.pop_back();
      return nullptr;
    }
    c.b = runtime::valid_lun(c.lun);
    odbc$table(c.b)->connection->batch_size = batch;
    c.block.security_level = 'N';
    EXPECT_EQ(odbc$define_fields(&c.block, c.b), 0);
    EXPECT_EQ(odbc$prepare_statements(c.b), 0);
    return c.b;
  }
  // The next row's ID (0 at the end of the rows, -1 on an error).
  static int next_id(ChannelBlock* b) {
    std::string record(static_cast<size_t>(b->reclen), 'x');
    b->record_buffer = record.data();
    b->record_length = b->reclen;
    const int r = channels::lun$read_kind(b);
    b->record_buffer = nullptr;
    if (r != 0) return r == status::EOFINP ? 0 : -1;
    int32_t id = 0;
    std::memcpy(&id, record.data(), 4);
    return id;
  }
  static int add(ChannelBlock* b, int32_t id, int32_t n) {
    std::string record(static_cast<size_t>(b->reclen), '\0');
    std::memcpy(record.data(), &id, 4);
    std::memcpy(record.data() + 4, &n, 4);
    b->write_buffer = record.data();
    b->write_fill = b->reclen;
    const int st = channels::lun$put(b);
    b->write_buffer = nullptr;
    b->write_fill = 0;
    return st;
  }
  std::vector<Channel> channels_;
};

// Part way through a scan (inside its third row array), an ADD on another
// structure of the same connection fails (a duplicate key) and another
// succeeds: the good row is in the table at once, seen by another client,
// and the scan still delivers every row it started with, once each, then
// its end. The DSN asking for the driver's cursor fetch gets none: through
// that cursor the failed ADD ended the scan early with no error (the rest of
// its rows lost), and the scans nested below found no rows.
TEST_P(OdbcScan, WritesThatFailOrSucceedDuringAScanLeaveItWhole) {
  channels_.reserve(2);
  const std::string t = unique("WSCAN");
  constexpr int kRows = 23;
  make_table(t, kRows);
  ChannelBlock* s = open(t, 4);
  ChannelBlock* w = open(t, 4);
  ASSERT_NE(s, nullptr);
  ASSERT_NE(w, nullptr);
  ASSERT_EQ(odbc$table(s)->connection, odbc$table(w)->connection) << "one connection for both";
  std::set<int> seen;
  for (int i = 0; i < 10; ++i) ASSERT_TRUE(seen.insert(next_id(s)).second);
  EXPECT_EQ(add(w, 3, 1), status::FILEERROR) << "a duplicate key";
  EXPECT_EQ(add(w, 100, 1000), 0);
  EXPECT_EQ(query("select \"N\" from \"" + t + "\" where \"ID\" = 100"), "1000\n") << "committed at once";
  for (int id = next_id(s); id != 0; id = next_id(s)) {
    ASSERT_GT(id, 0) << "no error part way";
    EXPECT_TRUE(seen.insert(id).second) << id;
  }
  std::set<int> want;
  for (int i = 1; i <= kRows; ++i) want.insert(i);
  EXPECT_EQ(seen, want);
  EXPECT_EQ(next_id(s), 0);
  EXPECT_EQ(query("select count(*) from \"" + t + "\""), std::to_string(kRows + 1) + "\n");
}

// A second structure scanned whole inside each of the first one's first
// rows, and the first scan abandoned part way and started again by a RESET:
// every scan delivers its table's rows, once each.
TEST_P(OdbcScan, NestedAndAbandonedScansOfTwoStructures) {
  channels_.reserve(2);
  const std::string outer = unique("OUTER"), inner = unique("INNER");
  make_table(outer, 17);
  make_table(inner, 9);
  ChannelBlock* o = open(outer, 5);
  ChannelBlock* in = open(inner, 5);
  ASSERT_NE(o, nullptr);
  ASSERT_NE(in, nullptr);
  auto whole = [](ChannelBlock* b) {
    std::set<int> ids;
    int count = 0;
    for (int id = next_id(b); id > 0; id = next_id(b), ++count) ids.insert(id);
    return std::make_pair(ids.size(), count);
  };
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    std::set<int> seen;
    for (int i = 0; i < 7; ++i) {
      ASSERT_TRUE(seen.insert(next_id(o)).second);
      ASSERT_EQ(channels::lun$rewind(channels_[1].lun), 0);
      EXPECT_EQ(whole(in), std::make_pair(size_t(9), 9));
    }
    // Abandoned after 7 of 17 rows: the RESET reads all of them again.
    ASSERT_EQ(channels::lun$rewind(channels_[0].lun), 0);
  }
  EXPECT_EQ(whole(o), std::make_pair(size_t(17), 17));
}

INSTANTIATE_TEST_SUITE_P(Sources, OdbcScan, ::testing::Values(Driver::kPg, Driver::kPgCursor, Driver::kSqlite),
                         driver_name);

}  // namespace
}  // namespace tv::odbc
