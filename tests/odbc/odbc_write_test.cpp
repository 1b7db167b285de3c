// Writing rows on both drivers: ADD, UPDATE and DELETE through prepared
// statements whose values are bound parameters (decimal texts of the
// column's places, texts with their lengths, time stamps), a composite key,
// columns the database makes, a row re-read by a date-time identity, and the
// channel read of the next row.
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "odbc_driver_test.h"
#include "odbc_peers.h"
#include "runtime/channel_open.h"
#include "runtime/descriptor.h"
#include "runtime/status_codes.h"
#include "tables/structure_block.h"

namespace tv::odbc {
namespace {

using runtime::ChannelBlock;

TEST(OdbcWriteValues, TextParametersAreSentAsTheColumnTakesThem) {
  auto column = [](int type, int64_t size, int digits) {
    OdbcColumn c;
    c.sql_type = static_cast<int16_t>(type);
    c.column_size = size;
    c.digits = static_cast<int16_t>(digits);
    c.buffer_size = odbc$buffer_size(type, size);
    return c;
  };
  struct Case {
    OdbcColumn c;
    std::string slot;
    bool trim;
    bool sent;
    std::string text;
  } cases[] = {
      // Digit slots: the column's places, a blank slot (read from a NULL) stays NULL.
      {column(SQL_DECIMAL, 7, 2), std::string(11, ' ') + "1250", true, true, "12.50"},
      {column(SQL_DECIMAL, 7, 2), std::string(14, ' ') + "5", true, true, "0.05"},
      {column(SQL_DECIMAL, 7, 2), std::string(13, ' ') + "-5", true, true, "-0.05"},
      {column(SQL_DECIMAL, 7, 2), std::string(15, ' '), true, false, ""},
      {column(SQL_DECIMAL, 7, 2), std::string(15, '\0'), true, true, "0"},
      {column(SQL_BIGINT, 19, 0), std::string(24, ' ') + "-42", true, true, "-42"},
      // A wider decimal keeps its text, without the field's padding.
      {column(SQL_DECIMAL, 25, 4), "3.25" + std::string(29, ' '), true, true, "3.25"},
      // A variable text loses the blanks that pad its field, a fixed one not.
      {column(SQL_VARCHAR, 8, 0), std::string("a;b'c   \0", 9), true, true, "a;b'c"},
      {column(SQL_VARCHAR, 8, 0), std::string("a;b'c   \0", 9), false, true, "a;b'c   "},
      {column(SQL_CHAR, 8, 0), std::string("ab      \0", 9), true, true, "ab      "},
      {column(SQL_VARCHAR, 8, 0), std::string(9, '\0'), true, false, ""},
      // A long text is sent whole.
      {column(SQL_LONGVARCHAR, 8190, 0), std::string(3999, 'x') + '\0', true, true, std::string(3999, 'x')},
  };
  for (const Case& k : cases) {
    std::string out;
    ASSERT_EQ(static_cast<int64_t>(k.slot.size()), k.c.buffer_size) << k.text;
    EXPECT_EQ(odbc$text_parameter(k.c, k.slot, k.trim, &out), k.sent) << k.text;
    if (k.sent) {
      EXPECT_EQ(out, k.text);
    }
  }
}

TEST(OdbcWriteValues, TimestampComesBackFromItsCount) {
  for (const SQL_TIMESTAMP_STRUCT ts : {SQL_TIMESTAMP_STRUCT{1601, 1, 1, 0, 0, 0, 0},
                                        SQL_TIMESTAMP_STRUCT{1970, 1, 1, 0, 0, 0, 0},
                                        SQL_TIMESTAMP_STRUCT{2024, 2, 29, 12, 30, 15, 123456700},
                                        SQL_TIMESTAMP_STRUCT{2100, 12, 31, 23, 59, 59, 999999900}}) {
    const SQL_TIMESTAMP_STRUCT back = odbc$timestamp(odbc$filetime(ts));
    EXPECT_EQ(std::memcmp(&back, &ts, sizeof ts), 0) << ts.year;
  }
}

TEST(OdbcWriteValues, TableKnownOnlyByBookmarksRefusesEveryWrite) {
  ChannelBlock b{};
  b.kind = runtime::kKindOdbc;
  OdbcTable t;
  t.bookmarks = true;
  t.insert.text = t.update.text = t.remove.text = "never prepared";
  b.kind_block = &t;
  EXPECT_EQ(odbc$insert(&b), status::NOTAKEY);
  EXPECT_EQ(odbc$update(&b), status::NOTAKEY);
  EXPECT_EQ(odbc$delete(&b), status::NOTAKEY);
  b.kind_block = nullptr;
}

class OdbcWrites : public OdbcDriverTest {
 protected:
  // Opens the table for writing, with its fields and statements made.
  ChannelBlock* open_for_writing(const std::string& table) {
    int st = 0;
    lun_ = open(table, &st, 4);
    EXPECT_EQ(st, 0);
    if (st != 0) return nullptr;
    ChannelBlock* b = runtime::valid_lun(lun_);
    EXPECT_EQ(odbc$define_fields(&block_, b), 0);
    EXPECT_EQ(odbc$prepare_statements(b), 0);
    return b;
  }
  void TearDown() override {
    if (lun_ >= 0) {
      EXPECT_EQ(channels::lun$close(&lun_, false), 0);
    }
    OdbcDriverTest::TearDown();
  }
  int add(ChannelBlock* b, std::string& record) {
    b->write_buffer = record.data();
    b->write_fill = b->reclen;
    const int st = channels::lun$put(b);
    b->write_buffer = nullptr;
    b->write_fill = 0;
    return st;
  }
  int update(std::string& record) {
    runtime::DESC_S d;
    runtime::desc$init_text(&d, record.data(), static_cast<int32_t>(record.size()));
    return channels::lun$update(lun_, &d);
  }
  int remove(std::string& record) {
    runtime::DESC_S d;
    runtime::desc$init_text(&d, record.data(), static_cast<int32_t>(record.size()));
    return channels::lun$delete(lun_, &d);
  }
  int get(ChannelBlock* b, std::string* record, bool seek = false) {
    record->assign(static_cast<size_t>(b->reclen), 'x');
    b->record_buffer = record->data();
    b->record_length = b->reclen;
    if (seek) b->record_flags |= runtime::kOrgSeekPending;
    const int r = channels::lun$read_kind(b);
    b->record_buffer = nullptr;
    return r;
  }
  static void put_int(std::string& record, int at, int32_t v) { std::memcpy(record.data() + at, &v, 4); }
  static int32_t int_at(const std::string& record, int at) {
    int32_t v = 0;
    std::memcpy(&v, record.data() + at, 4);
    return v;
  }
  static void put_text(std::string& record, int at, int size, const std::string& text) {
    std::memset(record.data() + at, ' ', static_cast<size_t>(size));
    std::memcpy(record.data() + at, text.data(), text.size());
  }
  static void put_time(std::string& record, int at, SQL_TIMESTAMP_STRUCT ts) {
    const uint64_t ft = odbc$filetime(ts);
    std::memcpy(record.data() + at, &ft, 8);
    std::memset(record.data() + at + 8, 0, 8);
  }
  std::string server_log() const {
    std::ifstream log(peers().folder + "pg/server.log");
    std::stringstream text;
    text << log.rdbuf();
    return text.str();
  }
  int lun_ = -1;
  tables::StructureBlock block_;
};

TEST_P(OdbcWrites, AddSendsDecimalsTextsAndTimeStampsAsParameters) {
  const std::string t = unique("ADDS");
  ASSERT_TRUE(exec("create table \"" + t + "\" (\"ID\" integer primary key, \"PRICE\" decimal(7,2), "
                   "\"NAME\" varchar(20), \"NOTE\" text, \"SEEN\" timestamp)"));
  ChannelBlock* b = open_for_writing(t);
  ASSERT_NE(b, nullptr);
  OdbcTable* table = odbc$table(b);
  ASSERT_EQ(table->columns.size(), 5u);
  const int price = table->columns[1].position, name = table->columns[2].position, note = table->columns[3].position,
            seen = table->columns[4].position;
  ASSERT_EQ(table->columns[1].buffer_size, 15);
  // The long text is sent with its length, not empty.
  ASSERT_GE(table->columns[3].buffer_size, 3001);
  const std::string long_note(3000, 'n');
  struct Row {
    int32_t id;
    const char* digits;
    const char* name;
    bool with_note;
    SQL_TIMESTAMP_STRUCT seen;
  } rows[] = {{1, "1250", "a;b'c\"d%_\tz", true, {2024, 2, 29, 12, 30, 15, 123000000}},
              {2, "5", "", false, {}},
              {3, "-5", "x", false, {1999, 12, 31, 23, 59, 59, 0}}};
  for (const Row& r : rows) {
    std::string record(static_cast<size_t>(b->reclen), '\0');
    put_int(record, 0, r.id);
    put_text(record, price, 15, std::string(15 - std::strlen(r.digits), ' ') + r.digits);
    put_text(record, name, 20, r.name);
    record[static_cast<size_t>(name + 20)] = '\0';
    if (r.with_note) std::memcpy(record.data() + note, long_note.data(), long_note.size());
    if (r.seen.year != 0) put_time(record, seen, r.seen);
    ASSERT_EQ(add(b, record), 0) << r.id;
  }
  // As the database keeps them: 12.50, 0.05 and -0.05 (SQLite keeps numbers,
  // not their places); an empty text and a time never set are NULL.
  const std::string sql = "select \"ID\", \"PRICE\", \"NAME\", length(\"NOTE\"), \"SEEN\" from \"" + t + "\" order by 1";
  EXPECT_EQ(query(sql), pg() ? "1|12.50|a;b'c\"d%_\tz|3000|2024-02-29 12:30:15.123\n2|0.05|||\n3|-0.05|x||1999-12-31 23:59:59\n"
                             : "1|12.5|a;b'c\"d%_\tz|3000|2024-02-29 12:30:15.123\n2|0.05|||\n"
                               "3|-0.05|x||1999-12-31 23:59:59.000\n");
  // And as they read back into the record.
  std::map<int32_t, std::string> read;
  std::string record;
  while (get(b, &record) == 0) read[int_at(record, 0)] = record;
  ASSERT_EQ(read.size(), 3u);
  EXPECT_EQ(read[1].substr(static_cast<size_t>(price), 15), std::string(11, ' ') + "1250");
  EXPECT_EQ(read[2].substr(static_cast<size_t>(price), 15), std::string(12, ' ') + "005");
  EXPECT_EQ(read[3].substr(static_cast<size_t>(price), 15), std::string(11, ' ') + "-005");
  EXPECT_EQ(std::string(read[1].data() + note), long_note);
  uint64_t ft = 0;
  std::memcpy(&ft, read[1].data() + seen, 8);
  EXPECT_EQ(ft, odbc$filetime(rows[0].seen));
  if (pg()) {
    // Prepared on the server with parameters; no value in the statement text.
    const std::string log = server_log();
    const std::string insert = "insert into \"" + t + "\" (\"ID\", \"PRICE\", \"NAME\", \"NOTE\", \"SEEN\") values (";
    size_t seen_inserts = 0;
    for (size_t at = log.find(insert); at != std::string::npos; at = log.find(insert, at + 1)) {
      ++seen_inserts;
      EXPECT_EQ(log.substr(at + insert.size(), 19), "$1 ,$2 ,$3 ,$4 ,$5)");
    }
    EXPECT_GE(seen_inserts, 1u);
    EXPECT_EQ(log.find(testing::kPgPassword), std::string::npos);
  }
}

TEST_P(OdbcWrites, UpdateAndDeleteNameTheRowReadByItsCompositeKey) {
  const std::string t = unique("UPD");
  ASSERT_TRUE(exec("create table \"" + t + "\" (\"K\" decimal(7,2), \"C\" varchar(4), \"D\" date, \"V\" integer, "
                   "primary key (\"K\", \"C\"))"));
  ASSERT_TRUE(exec("insert into \"" + t + "\" values (12.5, 'a;b', '2024-01-01', 1), (12.5, 'x}y', '2024-01-02', 2), "
                   "(-0.05, 'a;b', '2024-01-03', 3)"));
  ChannelBlock* b = open_for_writing(t);
  ASSERT_NE(b, nullptr);
  OdbcTable* table = odbc$table(b);
  const int c = table->columns[1].position, d = table->columns[2].position, v = table->columns[3].position;
  EXPECT_EQ(table->update.text.find(" where "), table->update.text.rfind(" where "));
  EXPECT_NE(table->update.text.find("=?, "), std::string::npos);
  // Each row gets its own date and V + 10; row 3 also a new C (part of its
  // key): the row read is the one rewritten.
  std::string record;
  std::map<int32_t, std::string> pointers;
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(get(b, &record), 0);
    const int32_t value = int_at(record, v);
    pointers[value].assign(reinterpret_cast<const char*>(b->current_address), static_cast<size_t>(b->cursize));
    put_time(record, d, SQL_TIMESTAMP_STRUCT{2025, static_cast<SQLUSMALLINT>(value + 2), static_cast<SQLUSMALLINT>(value), 0, 0, 0, 0});
    put_int(record, v, value + 10);
    if (value == 3) put_text(record, c, 4, "new");
    ASSERT_EQ(update(record), 0) << value;
  }
  EXPECT_EQ(query("select \"K\", \"C\", \"D\", \"V\" from \"" + t + "\" order by 4"),
            pg() ? "12.50|a;b|2025-03-01|11\n12.50|x}y|2025-04-02|12\n-0.05|new|2025-05-03|13\n"
                 : "12.5|a;b|2025-03-01|11\n12.5|x}y|2025-04-02|12\n-0.05|new|2025-05-03|13\n");
  // A row rewritten is re-read as the database has it now, not from the
  // batch fetched before; the row whose key changed is no longer there.
  std::memcpy(b->current_address, pointers[1].data(), pointers[1].size());
  ASSERT_EQ(get(b, &record, true), 0);
  EXPECT_EQ(int_at(record, v), 11);
  std::memcpy(b->current_address, pointers[3].data(), pointers[3].size());
  EXPECT_EQ(get(b, &record, true), status::EOFINP);
  // DELETE of the row with V 12 by its pointer; again when it is gone (0);
  // an UPDATE of the gone row fails.
  std::memcpy(b->current_address, pointers[2].data(), pointers[2].size());
  ASSERT_EQ(remove(record), 0);
  EXPECT_EQ(remove(record), 0);
  EXPECT_EQ(update(record), status::FILEERROR);
  EXPECT_EQ(query("select \"V\" from \"" + t + "\" order by 1"), "11\n13\n");
}

TEST_P(OdbcWrites, ColumnMadeByTheDatabaseIsLeftOutOfInsertAndUpdate) {
  const std::string t = unique("AUTOW");
  ASSERT_TRUE(exec(pg() ? "create table \"" + t + "\" (\"CODE\" varchar(4) primary key, \"N\" serial)"
                        : "create table \"" + t + "\" (\"N\" integer primary key autoincrement, \"CODE\" varchar(4))"));
  ChannelBlock* b = open_for_writing(t);
  ASSERT_NE(b, nullptr);
  OdbcTable* table = odbc$table(b);
  const size_t n = pg() ? 1 : 0, code = 1 - n;
  ASSERT_TRUE(table->columns[n].auto_increment);
  EXPECT_EQ(std::count(table->insert.text.begin(), table->insert.text.end(), '?'), 1);
  EXPECT_EQ(table->update.text.find("set \"CODE\"=? where \"N\" = ?") != std::string::npos ||
                table->update.text.find("set CODE=? where N = ?") != std::string::npos,
            true)
      << table->update.text;
  for (const char* value : {"ab", "cd"}) {
    std::string record(static_cast<size_t>(b->reclen), '\0');
    put_int(record, table->columns[n].position, 99);  // never sent
    put_text(record, table->columns[code].position, 4, value);
    ASSERT_EQ(add(b, record), 0);
  }
  EXPECT_EQ(query("select \"N\", \"CODE\" from \"" + t + "\" order by 1"), "1|ab\n2|cd\n");
  std::string record;
  ASSERT_EQ(get(b, &record), 0);
  put_text(record, table->columns[code].position, 4, "zz");
  ASSERT_EQ(update(record), 0);
  EXPECT_EQ(query("select \"N\", \"CODE\" from \"" + t + "\" order by 1"), "1|zz\n2|cd\n");
}

TEST_P(OdbcWrites, RowIsRereadByADateTimeIdentity) {
  const std::string t = unique("STAMPED");
  // PostgreSQL keeps microseconds, SQLite's driver milliseconds.
  const std::string first = pg() ? "2024-02-29 12:30:15.123456" : "2024-02-29 12:30:15.123";
  ASSERT_TRUE(exec("create table \"" + t + "\" (\"TS\" timestamp primary key, \"V\" integer)"));
  ASSERT_TRUE(exec("insert into \"" + t + "\" values ('" + first + "', 1), ('2024-03-01 00:00:00', 2)"));
  ChannelBlock* b = open_for_writing(t);
  ASSERT_NE(b, nullptr);
  ASSERT_EQ(b->cursize, 16);
  std::string record, pointer;
  for (int i = 0; i < 2; ++i) {
    ASSERT_EQ(get(b, &record), 0);
    if (int_at(record, 16) == 1) pointer.assign(reinterpret_cast<const char*>(b->current_address), 16);
  }
  ASSERT_EQ(pointer.size(), 16u);
  // From the rows fetched, then after a RESET through the seek select.
  for (bool reset : {false, true}) {
    if (reset) {
      ASSERT_EQ(channels::lun$rewind(lun_), 0);
    }
    std::memcpy(b->current_address, pointer.data(), 16);
    ASSERT_EQ(get(b, &record, true), 0) << reset;
    EXPECT_EQ(int_at(record, 16), 1) << reset;
  }
  // The time stamp identity names the row in UPDATE too, to the microsecond.
  put_int(record, 16, 7);
  ASSERT_EQ(update(record), 0);
  EXPECT_EQ(query("select \"V\" from \"" + t + "\" order by 1"), "2\n7\n");
}

TEST_P(OdbcWrites, ChannelReadDeliversTheNextRow) {
  const std::string t = unique("LINES");
  ASSERT_TRUE(exec("create table \"" + t + "\" (\"ID\" integer primary key, \"W\" varchar(5))"));
  ASSERT_TRUE(exec("insert into \"" + t + "\" values (1, 'one'), (2, 'two'), (3, 'three')"));
  ChannelBlock* b = open_for_writing(t);
  ASSERT_NE(b, nullptr);
  runtime::DESC_S target;
  runtime::descriptor_init(&target);
  std::map<int32_t, std::string> rows;
  int st = 0;
  for (int i = 0; i < 10; ++i) {
    char* p = nullptr;
    ASSERT_EQ(runtime::str$get_buffer(&target, &p, 64), 0);
    int32_t length = 0;
    st = runtime::lun$read(&length, lun_, &target);
    if (st != 0) break;
    EXPECT_EQ(length, b->reclen);
    rows[int_at(std::string(target.text, static_cast<size_t>(target.length)), 0)] = std::string(target.text + 4);
  }
  runtime::str$free(&target);
  EXPECT_EQ(st, status::EOFINP);
  EXPECT_EQ(rows, (std::map<int32_t, std::string>{{1, "one"}, {2, "two"}, {3, "three"}}));
}

INSTANTIATE_TEST_SUITE_P(Drivers, OdbcWrites, ::testing::Values(Driver::kPg, Driver::kSqlite), driver_name);

}  // namespace
}  // namespace tv::odbc
