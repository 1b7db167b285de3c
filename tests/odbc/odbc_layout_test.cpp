// The ODBC back end's picture of a table on both drivers: columns and their
// record slots, fields, keys, row identity, quoted names, and a fetched row
// in the record (decimal digits scaled to the column's places).
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "channels/channel_ops.h"
#include "channels/channel_test_support.h"
#include "odbc_driver_test.h"
#include "odbc_peers.h"
#include "runtime/status_codes.h"
#include "tables/odbc/odbc.h"
#include "tables/structure_block.h"

namespace tv::odbc {
namespace {

using testing::peers;
using runtime::ChannelBlock;

TEST(OdbcQuoting, QuotesEveryNameThatIsNotPlainLettersAndDigits) {
  struct Case {
    const char* name;
    const char* quote;
    bool ok;
    const char* text;
  } cases[] = {
      {"ORDERS", "\"", true, "ORDERS"},
      {"Orders2", "\"", true, "Orders2"},
      {"ORDER_ITEMS", "\"", true, "\"ORDER_ITEMS\""},
      {"a;b", "\"", true, "\"a;b\""},
      {"say \"hi\"", "\"", true, "\"say \"\"hi\"\"\""},
      {"it's", "`", true, "`it's`"},
      {"tick`s", "`", true, "`tick``s`"},
      {"caf\xc3\xa9", "\"", true, "\"caf\xc3\xa9\""},
      {"a\tb", "\"", false, ""},   // a control character
      {"a\nb", "\"", false, ""},
      {"", "\"", false, ""},
      {"ORDER_ITEMS", " ", false, ""},  // quoting needed where the driver has none
      {"ORDERS", " ", true, "ORDERS"},
  };
  for (const Case& c : cases) {
    std::string text = "x ";
    EXPECT_EQ(odbc$append_name(text, c.name, c.quote), c.ok) << c.name;
    EXPECT_EQ(text, c.ok ? std::string("x ") + c.text : std::string("x ")) << c.name;
  }
  // Where bare names are folded, a name of the other case is quoted.
  struct Folded {
    const char* name;
    NameFolding folding;
    const char* text;
  } folded[] = {{"orders", NameFolding::kLower, "orders"}, {"ORDERS", NameFolding::kLower, "\"ORDERS\""},
                {"Orders", NameFolding::kUpper, "\"Orders\""}, {"ORDERS", NameFolding::kUpper, "ORDERS"},
                {"Orders", NameFolding::kNone, "Orders"}};
  for (const Folded& f : folded) {
    std::string text;
    EXPECT_TRUE(odbc$append_name(text, f.name, "\"", false, f.folding));
    EXPECT_EQ(text, f.text) << f.name;
  }
  std::string excel;
  EXPECT_TRUE(odbc$append_name(excel, "Sheet1$", "`", true));
  EXPECT_EQ(excel, "`[Sheet1$]`");
}

TEST(OdbcLayout, BufferSizesByType) {
  struct Case {
    int type;
    int64_t size, buffer;
  } cases[] = {{SQL_VARCHAR, 20, 21},       {SQL_CHAR, 1, 2},         {SQL_WVARCHAR, 10, 11},
               {SQL_DECIMAL, 9, 17},        {SQL_NUMERIC, 25, 33},    {SQL_BIGINT, 19, 27},
               {SQL_INTEGER, 10, 4},        {SQL_REAL, 7, 4},         {SQL_SMALLINT, 5, 2},
               {SQL_BIT, 1, 2},             {SQL_DOUBLE, 15, 8},      {SQL_TYPE_TIMESTAMP, 26, 16},
               {SQL_TYPE_DATE, 10, 16},     {SQL_GUID, 36, 36},       {SQL_LONGVARCHAR, 100, 101},
               {SQL_LONGVARCHAR, 8190, 4000}, {SQL_LONGVARBINARY, 0, 4000}};
  for (const Case& c : cases) EXPECT_EQ(odbc$buffer_size(c.type, c.size), c.buffer) << c.type << " " << c.size;
}

TEST(OdbcLayout, DecimalTextIsScaledToTheColumnsPlaces) {
  struct Case {
    const char* text;
    int digits;
    bool ok;
    const char* slot;  // 8 bytes
  } cases[] = {
      {"12.50", 2, true, "    1250"}, {"12.5", 2, true, "    1250"},  {"12", 2, true, "    1200"},
      {"0.05", 2, true, "     005"},  {"-0.05", 2, true, "    -005"}, {"-12.5", 2, true, "   -1250"},
      {".5", 2, true, "     050"},   {"7", 0, true, "       7"},    {"12.500", 2, true, "    1250"},
      {"12.505", 2, false, ""},       {"abc", 2, false, ""},         {"", 2, false, ""},
      {"1234567.89", 2, false, ""},    {"1e5", 0, false, ""},
  };
  for (const Case& c : cases) {
    char slot[8];
    std::memset(slot, 'x', sizeof slot);
    EXPECT_EQ(odbc$decimal_slot(c.text, c.digits, slot, sizeof slot), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(std::string(slot, 8), c.slot) << c.text;
    }
  }
}

TEST(OdbcLayout, DeclaredDecimalTypeNames) {
  struct Case {
    const char* name;
    bool ok;
    int type;
    int64_t precision;
    int scale;
  } cases[] = {{"decimal(9,2)", true, SQL_DECIMAL, 9, 2},  {"NUMERIC ( 25 , 4 )", true, SQL_NUMERIC, 25, 4},
               {"Decimal(7)", true, SQL_DECIMAL, 7, 0},    {"decimal", false, 0, 0, 0},
               {"decimal(2,5)", false, 0, 0, 0},           {"decimal(9,2) x", false, 0, 0, 0},
               {"varchar(20)", false, 0, 0, 0},            {"decimal(,2)", false, 0, 0, 0}};
  for (const Case& c : cases) {
    int type = 0, scale = 0;
    int64_t precision = 0;
    EXPECT_EQ(odbc$declared_decimal(c.name, &type, &precision, &scale), c.ok) << c.name;
    if (c.ok) {
      EXPECT_EQ(type, c.type) << c.name;
      EXPECT_EQ(precision, c.precision) << c.name;
      EXPECT_EQ(scale, c.scale) << c.name;
    }
  }
}

TEST(OdbcLayout, NumericSlotsAreSentAsDecimalTexts) {
  struct Case {
    const char* slot;
    int digits;
    const char* text;
  } cases[] = {{"     1250", 2, "12.50"}, {"        5", 2, "0.05"}, {"       -5", 2, "-0.05"},
               {"      -005", 2, "-0.05"}, {"   100025", 2, "1000.25"}, {"        7", 0, "7"},
               {"         ", 2, "0"},     {"1,250", 2, "12.50"},       {"12\0" "99", 2, "0.12"}};
  for (const Case& c : cases)
    EXPECT_EQ(odbc$numeric_text(std::string_view(c.slot, std::strlen(c.slot) + (c.slot[2] == '\0' ? 3 : 0)), c.digits),
              c.text)
        << c.slot;
}

TEST(OdbcLayout, TimestampIsCountedFrom1601) {
  SQL_TIMESTAMP_STRUCT epoch{1970, 1, 1, 0, 0, 0, 0};
  EXPECT_EQ(odbc$filetime(epoch), 116444736000000000ull);
  SQL_TIMESTAMP_STRUCT later{2024, 2, 29, 12, 30, 15, 250000000};
  EXPECT_EQ(odbc$filetime(later), 116444736000000000ull + (1709209815ull * 1000 + 250) * 10000);
}

// ---- against the drivers --------------------------------------------------

class OdbcTableLayout : public OdbcDriverTest {};

TEST_P(OdbcTableLayout, ColumnsFieldsAndAFetchedRow) {
  const std::string t = unique("PRICES");
  ASSERT_TRUE(exec("create table \"" + t + "\" (\"ID\" integer primary key, \"NAME\" varchar(20), \"PRICE\" decimal(9,2), "
                   "\"TOTAL\" decimal(25,4))"));
  ASSERT_TRUE(exec("insert into \"" + t + "\" values (7, 'pen', 12.50, 3.25)"));
  int st = 0;
  int lun = open(t, &st);
  ASSERT_EQ(st, 0);
  runtime::ChannelBlock* b = runtime::valid_lun(lun);
  OdbcTable* table = odbc$table(b);
  ASSERT_NE(table, nullptr);
  ASSERT_EQ(table->columns.size(), 4u);
  EXPECT_EQ(table->columns[0].position, 0);
  EXPECT_EQ(table->columns[1].position, 4);
  EXPECT_EQ(table->columns[2].position, 25);
  EXPECT_EQ(table->columns[3].position, 42);
  EXPECT_EQ(b->reclen, 42 + 33);
  EXPECT_EQ(b->margin, b->reclen);
  // The row identity is the primary key: the record pointer is its slot.
  ASSERT_EQ(table->unique_ids.size(), 1u);
  EXPECT_EQ(table->unique_ids[0], 0);
  EXPECT_EQ(b->cursize, 4);

  tables::StructureBlock block;
  block.security_level = 'N';
  ASSERT_EQ(odbc$define_fields(&block, b), 0);
  EXPECT_EQ(table->row_size, b->reclen + 8 * 4);
  ASSERT_EQ(block.fields.size(), 4u);
  const tables::FieldDef& id = *block.fields[0];
  const tables::FieldDef& name = *block.fields[1];
  const tables::FieldDef& price = *block.fields[2];
  const tables::FieldDef& total = *block.fields[3];
  EXPECT_EQ(id.view(), "ID");
  EXPECT_EQ(id.data_type, 1);
  EXPECT_EQ(id.length, 4);
  EXPECT_EQ(name.data_type, 3);
  EXPECT_EQ(name.length, 20);
  EXPECT_EQ(price.view(), "PRICE");
  EXPECT_EQ(price.length, 17);
  EXPECT_EQ(price.scale, 2);
  EXPECT_EQ(price.attributes, tables::kAttrNum | tables::kAttrRj);
  // A decimal wider than 19 digits keeps the driver's text.
  EXPECT_EQ(total.scale, 0);
  EXPECT_EQ(total.attributes, 0);

  // One row through the bound row array into the record.
  const OdbcApi* api = odbc$api();
  std::string select = "Select * from ";
  ASSERT_TRUE(odbc$quote_table(select, *table));
  ASSERT_TRUE(SQL_SUCCEEDED(api->ExecDirect(table->stmt, reinterpret_cast<SQLCHAR*>(select.data()), SQL_NTS)));
  ASSERT_EQ(odbc$bind_columns(b), 0);
  ASSERT_TRUE(SQL_SUCCEEDED(api->Fetch(table->stmt)));
  EXPECT_EQ(table->rows_fetched, 1u);
  std::string record(static_cast<size_t>(b->reclen), 'x');
  table->current_row = 0;
  odbc$row_to_record(b, record.data());
  api->FreeStmt(table->stmt, SQL_CLOSE);
  int32_t id_value = 0;
  std::memcpy(&id_value, record.data(), 4);
  EXPECT_EQ(id_value, 7);
  EXPECT_STREQ(record.data() + 4, "pen");
  EXPECT_EQ(record.substr(25, 17), std::string(13, ' ') + "1250");
  EXPECT_EQ(std::string(record.data() + 42), pg() ? "3.2500" : "3.25");
  EXPECT_EQ(std::memcmp(b->current_address, &id_value, 4), 0);
  ASSERT_EQ(channels::lun$close(&lun, false), 0);
}

TEST_P(OdbcTableLayout, NamesNeedingQuotesArriveAsData) {
  // ';', '\'', '%' and '_' in the table's name, '"' too in a column's (a NAME
  // quotes its table name with one kind of quote, so it cannot hold both).
  const std::string t = unique("ORDER_ITEMS;'%");
  ASSERT_TRUE(exec("create table \"" + t + "\" (\"LINE_NO\" integer primary key, \"a;b\"\"c'd%\" varchar(5))"));
  // A look-alike that the '_' of a search pattern would also match.
  std::string other = t;
  other[5] = 'X';
  ASSERT_TRUE(exec("create table \"" + other + "\" (\"OTHER\" integer primary key, \"MORE\" integer)"));
  int st = 0;
  int lun = open(t, &st);
  ASSERT_EQ(st, 0);
  OdbcTable* table = odbc$table(runtime::valid_lun(lun));
  ASSERT_EQ(table->columns.size(), 2u);
  EXPECT_EQ(table->columns[0].name, "LINE_NO");
  EXPECT_EQ(table->columns[1].name, "a;b\"c'd%");
  ASSERT_EQ(channels::lun$close(&lun, false), 0);
  // A control character in the name is refused before any SQL is sent.
  open(unique("BAD\tNAME"), &st);
  EXPECT_EQ(st, status::BADDATFILE);
}

TEST_P(OdbcTableLayout, CompositeKeyIndexesAndLongNames) {
  const std::string t = unique("LINES");
  const std::string long_name(40, 'L');
  ASSERT_TRUE(exec("create table \"" + t + "\" (\"ORD\" integer, \"LINE\" integer, \"SKU\" varchar(8), \"" + long_name +
                   "\" integer, primary key (\"ORD\", \"LINE\"))"));
  ASSERT_TRUE(exec("create index \"" + t + "_I1\" on \"" + t + "\" (\"SKU\", \"" + long_name + "\")"));
  ASSERT_TRUE(exec("create index \"" + t + "_I2\" on \"" + t + "\" (\"SKU\")"));
  int st = 0;
  int lun = open(t, &st);
  ASSERT_EQ(st, 0);
  runtime::ChannelBlock* b = runtime::valid_lun(lun);
  OdbcTable* table = odbc$table(b);
  // Both key columns identify a row; the record pointer holds both slots.
  ASSERT_EQ(table->unique_ids.size(), 2u);
  EXPECT_EQ(table->unique_ids[0], 0);
  EXPECT_EQ(table->unique_ids[1], 1);
  EXPECT_EQ(b->cursize, 8);
  // Every indexed column is one key entry, a column in two indexes once.
  ASSERT_GE(b->keys, 3);
  const auto* keys = static_cast<const Key*>(b->key_table);
  int sku_entries = 0;
  for (int k = 0; k < b->keys; ++k) {
    EXPECT_EQ(keys[k].number, k);
    EXPECT_EQ(keys[k].no_change, 1);
    if (keys[k].position == 8) {
      ++sku_entries;
      EXPECT_EQ(keys[k].length, 8);
    }
  }
  EXPECT_EQ(sku_entries, 1);
  EXPECT_TRUE(b->access_flags & runtime::kOptIndexed);
  tables::StructureBlock block;
  ASSERT_EQ(odbc$define_fields(&block, b), 0);
  EXPECT_EQ(block.fields[3]->name_length, 31);
  EXPECT_EQ(std::string(block.fields[3]->name), long_name);
  ASSERT_EQ(channels::lun$close(&lun, false), 0);
}

TEST_P(OdbcTableLayout, AutoIncrementColumnIsTheIdentity) {
  const std::string t = unique("AUTO");
  ASSERT_TRUE(exec(pg() ? "create table \"" + t + "\" (\"CODE\" varchar(4) primary key, \"N\" serial)"
                        : "create table \"" + t + "\" (\"N\" integer primary key autoincrement, \"CODE\" varchar(4))"));
  int st = 0;
  int lun = open(t, &st);
  ASSERT_EQ(st, 0);
  OdbcTable* table = odbc$table(runtime::valid_lun(lun));
  const int n = pg() ? 1 : 0;
  ASSERT_EQ(table->unique_ids.size(), 1u);
  EXPECT_EQ(table->unique_ids[0], n);
  EXPECT_TRUE(table->columns[static_cast<size_t>(n)].auto_increment);
  ASSERT_EQ(channels::lun$close(&lun, false), 0);
}

TEST_P(OdbcTableLayout, GetWalksTheRowsBatchByBatchAndResetStartsAgain) {
  const std::string t = unique("WALK");
  ASSERT_TRUE(exec("create table \"" + t + "\" (\"ID\" integer primary key, \"PRICE\" decimal(7,2))"));
  ASSERT_TRUE(exec("insert into \"" + t + "\" values (1, 12.5), (2, 0.05), (3, -0.05), (4, 7), (5, 100.25)"));
  int st = 0;
  int lun = open(t, &st);
  ASSERT_EQ(st, 0);
  runtime::ChannelBlock* b = runtime::valid_lun(lun);
  OdbcTable* table = odbc$table(b);
  table->connection->batch_size = 2;  // five rows come in three batches
  tables::StructureBlock block;
  ASSERT_EQ(odbc$define_fields(&block, b), 0);
  ASSERT_EQ(odbc$prepare_statements(b), 0);
  EXPECT_NE(table->plain_select.find(" from "), std::string::npos);
  auto get = [&](std::string* record) {
    record->assign(static_cast<size_t>(b->reclen), 'x');
    b->record_buffer = record->data();
    b->record_length = b->reclen;
    const int r = channels::lun$read_kind(b);
    b->record_buffer = nullptr;
    return r;
  };
  // Rows come in the table's order here (no ORDER BY is sent); sort by ID.
  std::map<int32_t, std::string> prices;
  std::string record;
  for (int i = 0; i < 5; ++i) {
    ASSERT_EQ(get(&record), 0) << i;
    EXPECT_EQ(b->record_length, b->reclen);
    int32_t id = 0;
    std::memcpy(&id, record.data(), 4);
    prices[id] = record.substr(4, 15);
  }
  EXPECT_EQ(get(&record), status::EOFINP);
  EXPECT_EQ(get(&record), status::EOFINP);
  const std::string pad(15, ' ');
  EXPECT_EQ(prices[1], pad.substr(4) + "1250");
  EXPECT_EQ(prices[2], pad.substr(3) + "005");
  EXPECT_EQ(prices[3], pad.substr(4) + "-005");
  EXPECT_EQ(prices[4], pad.substr(3) + "700");
  EXPECT_EQ(prices[5], pad.substr(5) + "10025");
  // RESET: the next GET runs the select again.
  ASSERT_EQ(channels::lun$rewind(lun), 0);
  ASSERT_EQ(get(&record), 0);
  ASSERT_EQ(channels::lun$close(&lun, false), 0);
}

TEST_P(OdbcTableLayout, SeekRereadsARowByACompositeDecimalIdentity) {
  const std::string t = unique("SEEK");
  ASSERT_TRUE(exec("create table \"" + t + "\" (\"K\" decimal(7,2), \"C\" varchar(4), \"V\" integer, "
                   "primary key (\"K\", \"C\"))"));
  ASSERT_TRUE(exec("insert into \"" + t + "\" values (12.5, 'a;b', 1), (12.5, 'x''y', 2), (-0.05, 'a;b', 3)"));
  int st = 0;
  int lun = open(t, &st);
  ASSERT_EQ(st, 0);
  runtime::ChannelBlock* b = runtime::valid_lun(lun);
  tables::StructureBlock block;
  ASSERT_EQ(odbc$define_fields(&block, b), 0);
  ASSERT_EQ(odbc$prepare_statements(b), 0);
  ASSERT_EQ(b->cursize, 15 + 5);
  auto read = [&](bool seek, int32_t* v) {
    std::string record(static_cast<size_t>(b->reclen), 'x');
    b->record_buffer = record.data();
    b->record_length = b->reclen;
    if (seek) b->record_flags |= runtime::kOrgSeekPending;
    const int r = channels::lun$read_kind(b);
    b->record_buffer = nullptr;
    std::memcpy(v, record.data() + 20, 4);
    return r;
  };
  // The record pointer of the row holding V = 2, as a GET leaves it.
  std::string pointer;
  int32_t v = 0;
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(read(false, &v), 0);
    if (v == 2) pointer.assign(reinterpret_cast<const char*>(b->current_address), static_cast<size_t>(b->cursize));
  }
  ASSERT_EQ(pointer.size(), 20u);
  EXPECT_EQ(pointer.substr(0, 15), std::string(11, ' ') + "1250");
  // From the rows fetched, and after a RESET through the seek select with
  // the identity as parameters (';' and '\'' in the key arrive as data).
  for (bool reset : {false, true}) {
    if (reset) {
      ASSERT_EQ(channels::lun$rewind(lun), 0);
    }
    std::memcpy(b->current_address, pointer.data(), pointer.size());
    v = 0;
    ASSERT_EQ(read(true, &v), 0) << reset;
    EXPECT_EQ(v, 2) << reset;
  }
  // A row that no longer exists.
  ASSERT_TRUE(exec("delete from \"" + t + "\" where \"V\" = 2"));
  ASSERT_EQ(channels::lun$rewind(lun), 0);
  std::memcpy(b->current_address, pointer.data(), pointer.size());
  EXPECT_EQ(read(true, &v), status::EOFINP);
  ASSERT_EQ(channels::lun$close(&lun, false), 0);
}

TEST_P(OdbcTableLayout, FindSendsKeyValuesAsParameters) {
  const std::string t = unique("FINDS");
  ASSERT_TRUE(exec("create table \"" + t + "\" (\"ID\" integer primary key, \"CODE\" varchar(12))"));
  ASSERT_TRUE(exec("create index \"" + t + "_C\" on \"" + t + "\" (\"CODE\")"));
  ASSERT_TRUE(exec("insert into \"" + t + "\" values (1, 'a''b;c'), (2, '50%off'), (3, '50xoff'), (4, 'x_y'), "
                   "(5, 'xzy'), (6, 'back\\sl'), (7, 'plain')"));
  int st = 0;
  int lun = open(t, &st);
  ASSERT_EQ(st, 0);
  runtime::ChannelBlock* b = runtime::valid_lun(lun);
  tables::StructureBlock block;
  ASSERT_EQ(odbc$define_fields(&block, b), 0);
  ASSERT_EQ(odbc$prepare_statements(b), 0);
  b->structure = &block;
  // The key number of CODE's entry, and of ID's when it is indexed.
  int code_key = -1, id_key = -1;
  const auto* keys = static_cast<const Key*>(b->key_table);
  for (int k = 0; k < b->keys; ++k) {
    if (keys[k].position == 4) code_key = keys[k].number;
    if (keys[k].position == 0) id_key = keys[k].number;
  }
  ASSERT_GE(code_key, 0);
  // The IDs a FIND delivers, sorted.
  auto ids = [&](int key, std::string_view value, std::string_view end, int mode, int equal) {
    std::set<int32_t> out;
    ChannelBlock* cb = nullptr;
    EXPECT_EQ(channels::lun$set_key(&cb, lun, key, value, end, mode, equal), 0);
    EXPECT_EQ(channels::lun$find(b), 0);
    for (;;) {
      std::string record(static_cast<size_t>(b->reclen), 'x');
      b->record_buffer = record.data();
      b->record_length = b->reclen;
      const int r = channels::lun$read_kind(b);
      b->record_buffer = nullptr;
      if (r != 0) {
        EXPECT_EQ(r, status::EOFINP);
        break;
      }
      int32_t id = 0;
      std::memcpy(&id, record.data(), 4);
      out.insert(id);
    }
    return out;
  };
  using S = std::set<int32_t>;
  EXPECT_EQ(ids(code_key, "a'b;c", "", 0, 1), S({1}));
  EXPECT_EQ(ids(code_key, "' or '1'='1", "", 0, 1), S());
  // Starts-with: '%', '_' and '\\' in the value are data, not wildcards.
  EXPECT_EQ(ids(code_key, "50%", "", 99, 0), S({2}));
  EXPECT_EQ(ids(code_key, "x_", "", 99, 0), S({4}));
  EXPECT_EQ(ids(code_key, "back\\", "", 99, 0), S({6}));
  EXPECT_EQ(ids(code_key, "50   ", "", 99, 0), S({2, 3}));  // trailing blanks trimmed
  EXPECT_EQ(ids(code_key, "b", "q", 0, 0), S({6, 7}));
  if (id_key >= 0) {
    const int32_t lo = 2, hi = 4;
    EXPECT_EQ(ids(id_key, std::string_view(reinterpret_cast<const char*>(&lo), 4),
                  std::string_view(reinterpret_cast<const char*>(&hi), 4), 0, 0),
              S({2, 3, 4}));
  }
  b->structure = nullptr;
  ASSERT_EQ(channels::lun$close(&lun, false), 0);
  if (pg()) {
    // The server saw parameters, never the key values in the statement text.
    std::ifstream log(peers().folder + "pg/server.log");
    std::stringstream text;
    text << log.rdbuf();
    EXPECT_NE(text.str().find("\"CODE\" = $1"), std::string::npos);
    // (The server's log lists the values apart, as "parameters: $1 = ...".)
    EXPECT_EQ(text.str().find("\"CODE\" = 'a"), std::string::npos);
    EXPECT_EQ(text.str().find("\"CODE\" = '' or"), std::string::npos);
    EXPECT_NE(text.str().find("like $1 escape"), std::string::npos);
  }
}

// A scan of more rows than one row array holds, NULLs and texts as long as
// their column among them: read 7 rows a fetch, every row comes in order and
// as the scan of one fetch of the whole table delivers it.
TEST_P(OdbcTableLayout, ScanAcrossRowArraysKeepsEveryRowInOrder) {
  const std::string t = unique("SCANNED");
  ASSERT_TRUE(exec("create table \"" + t + "\" (\"ID\" integer primary key, \"NAME\" varchar(300), \"PRICE\" "
                   "decimal(9,2))"));
  constexpr int kRows = 23;
  for (int i = 1; i <= kRows; ++i) {
    const std::string name = i % 3 == 0 ? "null" : "'" + std::string(i % 5 == 0 ? 300 : size_t(i), char('a' + i % 26)) + "'";
    const std::string price = i % 4 == 0 ? "null" : std::to_string(i) + ".5";
    ASSERT_TRUE(exec("insert into \"" + t + "\" values (" + std::to_string(i) + ", " + name + ", " + price + ")"));
  }
  auto scan = [&](int batch, std::vector<std::string>* records) {
    int st = 0;
    int lun = open(t, &st);
    ASSERT_EQ(st, 0);
    runtime::ChannelBlock* b = runtime::valid_lun(lun);
    OdbcTable* table = odbc$table(b);
    table->connection->batch_size = batch;
    tables::StructureBlock block;
    block.security_level = 'N';
    ASSERT_EQ(odbc$define_fields(&block, b), 0);
    ASSERT_EQ(table->rows.size(), size_t(batch) * size_t(table->row_size));
    ASSERT_EQ(odbc$prepare_statements(b), 0);
    std::vector<char> record(size_t(b->reclen));
    for (;;) {
      b->record_buffer = record.data();
      b->record_length = b->reclen;
      std::fill(record.begin(), record.end(), 'x');
      const int got = odbc$get_next(b);
      if (got == status::EOFINP) break;
      ASSERT_EQ(got, 0);
      records->emplace_back(record.data(), size_t(b->record_length));
      ASSERT_LE(records->size(), size_t(kRows));
    }
    EXPECT_EQ(odbc$get_next(b), status::EOFINP);
    b->record_buffer = nullptr;
    ASSERT_EQ(channels::lun$close(&lun, false), 0);
  };
  std::vector<std::string> whole, in_sevens;
  scan(2500, &whole);
  scan(7, &in_sevens);
  ASSERT_EQ(whole.size(), size_t(kRows));
  EXPECT_EQ(in_sevens, whole);
  for (int i = 0; i < kRows; ++i) {
    int32_t id = 0;
    std::memcpy(&id, in_sevens[size_t(i)].data(), 4);
    EXPECT_EQ(id, i + 1);
    const std::string name(in_sevens[size_t(i)].data() + 4);
    if ((i + 1) % 3 != 0) {
      EXPECT_EQ(name.size(), (i + 1) % 5 == 0 ? 300u : size_t(i + 1)) << i + 1;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Drivers, OdbcTableLayout, ::testing::Values(Driver::kPg, Driver::kSqlite),
                         [](const ::testing::TestParamInfo<Driver>& i) {
                           return std::string(i.param == Driver::kPg ? "PostgreSQL" : "SQLite");
                         });

}  // namespace
}  // namespace tv::odbc
