// The ODBC back end's names, connection strings and connections: the parts of
// a NAME, brace-quoted credentials, refused data-source names, connections
// shared only by equal (data source, user, access), and no password left in
// the channel's stored name.
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "channels/channel_test_support.h"
#include "common/app_support.h"
#include "odbc_peers.h"
#include "runtime/registry_hooks.h"
#include "runtime/status_codes.h"
#include "tables/odbc/odbc.h"
#include "tables/structure_block.h"

namespace tv::odbc {
namespace {

using testing::peers;

TEST(OdbcNames, SplitsTableSourceUserAndPassword) {
  struct Case {
    const char* name;
    const char *table, *source, *user, *password;
  } cases[] = {
      {"ORDERS in sales", "ORDERS", "sales", "", ""},
      {"ORDERS in sales?user=ann&password=s3;cr}t", "ORDERS", "sales", "ann", "s3;cr}t"},
      {"ORDERS in sales?USER=ann", "ORDERS", "sales", "ann", ""},
      {"ORDERS in sales?user=", "ORDERS", "sales", "", ""},           // a request of 5 characters: no user
      {"ORDERS in sales?user=ann&pass=x", "ORDERS", "sales", "ann", ""},
      {"'ORDER LINES' IN \"sales\"  \t", "ORDER LINES", "sales", "", ""},
      {"ORDERS\tin\tsales", "ORDERS", "sales", "", ""},
  };
  for (const Case& c : cases) {
    const OdbcName n = odbc$split_name(c.name);
    EXPECT_EQ(n.table, c.table) << c.name;
    EXPECT_EQ(n.data_source, c.source) << c.name;
    EXPECT_EQ(n.user, c.user) << c.name;
    EXPECT_EQ(n.password, c.password) << c.name;
  }
}

TEST(OdbcNames, ShownNameDropsTheRequest) {
  EXPECT_EQ(odbc$shown_name("ORDERS in sales?user=ann&password=pw"), "ORDERS in sales");
  EXPECT_EQ(odbc$shown_name("ORDERS in sales"), "ORDERS in sales");
  // A '?' in a quoted table name is not the request.
  EXPECT_EQ(odbc$shown_name("'A?B' in sales?user=x"), "'A?B' in sales");
}

TEST(OdbcNames, DataSourceNamesThatCannotBeCarriedAreRefused) {
  for (const char* bad : {"", "a;b", "a{b", "a}b", "a=b", "a\tb", "a\x7f" "b", "DRIVER=x;SERVER=y"})
    EXPECT_FALSE(odbc$valid_dsn(bad)) << bad;
  for (const char* good : {"sales", "my sales", "sales-2026.eu"}) EXPECT_TRUE(odbc$valid_dsn(good)) << good;
}

// ---- against the drivers --------------------------------------------------

// Skips the test, saying why, when its peer cannot run here.
#define NEED_PG()                                                          \
  do {                                                                     \
    if (!peers().odbc_ready) GTEST_SKIP() << peers().odbc_reason;          \
    if (!peers().pg_ready) GTEST_SKIP() << peers().pg_reason;              \
  } while (0)
#define NEED_SQLITE()                                                      \
  do {                                                                     \
    if (!peers().odbc_ready) GTEST_SKIP() << peers().odbc_reason;          \
  } while (0)

class OdbcConnect : public channels::ChannelTest {
 protected:
  void SetUp() override {
    ChannelTest::SetUp();
    odbc$install();
  }
  // Opens a kind-13 channel (mode 0 input, 1 outin); the LUN or -1.
  int open(const std::string& name, int mode = 1, int* status = nullptr, const std::string& password = "") {
    int lun = -1;
    const int st = channels::lun$open_internal(&lun, name, "", runtime::kKindOdbc, mode, 0, 0, 0, password);
    if (status) *status = st;
    return st == 0 ? lun : -1;
  }
  static std::string user_part(const char* user, const char* password) {
    return std::string("?user=") + user + "&password=" + password;
  }
};

TEST_F(OdbcConnect, ConnectsWithSemicolonAndBraceInPasswordAndHidesIt) {
  NEED_PG();
  ASSERT_TRUE(peers().pg_sql("create table items (id integer primary key, name varchar(20))"));
  int st = 0;
  const std::string name = std::string("items in ") + testing::kPgDsn + user_part(testing::kPgUser, testing::kPgPassword);
  int lun = open(name, 1, &st);
  ASSERT_EQ(st, 0);
  runtime::ChannelBlock* b = runtime::valid_lun(lun);
  // The stored name never shows the user or password, not even beyond its length.
  EXPECT_EQ(std::string(b->file_name, b->name_length), std::string("items in ") + testing::kPgDsn);
  EXPECT_EQ(::memmem(b->file_name, name.size(), "pa;ss", 5), nullptr);
  ASSERT_EQ(channels::lun$close(&lun, false), 0);
  // A wrong password is refused (';' and '}' did not cut the attribute short).
  open(std::string("items in ") + testing::kPgDsn + user_part(testing::kPgUser, "pa;ss"), 1, &st);
  EXPECT_EQ(st, status::NOACCESSDB);
}

TEST_F(OdbcConnect, UserNameWithSemicolonAndBraceIsTheLogin) {
  NEED_PG();
  // A role whose name holds ';', '}' and '=' logs in as itself: none of them
  // became a connection attribute.
  const std::string role = "we;ird}=role", password = "p;w}d";
  ASSERT_TRUE(peers().pg_sql_quietly("tvdb", "create role \"" + role + "\" login password '" + password + "'"));
  ASSERT_TRUE(peers().pg_sql("create table oddrole (id integer primary key)"));
  ASSERT_TRUE(peers().pg_sql("grant select on oddrole to \"" + role + "\""));
  int st = 0;
  int lun = open(std::string("oddrole in ") + testing::kPgDsn + user_part(role.c_str(), password.c_str()), 1, &st);
  ASSERT_EQ(st, 0);
  EXPECT_EQ(peers().pg_query("select count(*) from pg_stat_activity where usename = '" + role + "'"), "1\n");
  EXPECT_EQ(odbc$connections()[0]->user, role);
  ASSERT_EQ(channels::lun$close(&lun, false), 0);
  // A user cut at ';' would be "we": no such login.
  open(std::string("oddrole in ") + testing::kPgDsn + user_part("we", password.c_str()), 1, &st);
  EXPECT_EQ(st, status::NOACCESSDB);
}

TEST_F(OdbcConnect, RefusesDataSourceNamesWithConnectionSyntax) {
  NEED_SQLITE();
  for (const char* source : {"tvlite;DRIVER=x", "tv{lite}", "DSN=tvlite", "tv\x01lite"}) {
    int st = 0;
    open(std::string("items in ") + source, 1, &st);
    EXPECT_EQ(st, status::NOACCESSDB) << source;
  }
  EXPECT_TRUE(odbc$connections().empty());
}

TEST_F(OdbcConnect, SharesConnectionsOnlyByEqualSourceUserAndAccess) {
  NEED_PG();
  ASSERT_TRUE(peers().pg_sql("create table shared (id integer primary key)"));
  ASSERT_TRUE(peers().pg_sql("grant select on shared to " + std::string(testing::kPgUser2)));
  const std::string ann = std::string("shared in ") + testing::kPgDsn + user_part(testing::kPgUser, testing::kPgPassword);
  const std::string other =
      std::string("shared in ") + "TVPG" + user_part(testing::kPgUser2, testing::kPgPassword2);
  int a = open(ann, 1), b = open(ann, 1);
  ASSERT_GE(a, 0);
  ASSERT_GE(b, 0);
  ASSERT_EQ(odbc$connections().size(), 1u);
  EXPECT_EQ(odbc$connections()[0]->use_count, 2);
  int r = open(ann, 0);  // read-only: a connection of its own
  ASSERT_GE(r, 0);
  EXPECT_EQ(odbc$connections().size(), 2u);
  int o = open(other, 1);  // another user never rides the first one's login
  ASSERT_GE(o, 0);
  EXPECT_EQ(odbc$connections().size(), 3u);
  // The same user with a wrong password does not ride the open login either.
  int st = 0;
  open(std::string("shared in ") + testing::kPgDsn + user_part(testing::kPgUser, "wrong"), 1, &st);
  EXPECT_EQ(st, status::NOACCESSDB);
  ASSERT_EQ(channels::lun$close(&a, false), 0);
  EXPECT_EQ(odbc$connections().size(), 3u);
  ASSERT_EQ(channels::lun$close(&b, false), 0);
  ASSERT_EQ(channels::lun$close(&r, false), 0);
  ASSERT_EQ(channels::lun$close(&o, false), 0);
  EXPECT_TRUE(odbc$connections().empty());
}

// An open learns the table's columns and row identity without reading a
// row: every row of this table fails to be read (its policy divides by zero
// for each row the reader would see), yet the open succeeds; the first GET
// meets the failure. (The open read the whole table twice before, so a
// large table's open took as long as two scans.)
TEST_F(OdbcConnect, OpenReadsNoRowOfTheTable) {
  NEED_PG();
  ASSERT_TRUE(peers().pg_sql("create table unread1 (id integer primary key, x integer);"
                             "insert into unread1 values (1, 0), (2, 0);"
                             "alter table unread1 enable row level security;"
                             "alter table unread1 force row level security;"
                             "create policy divide on unread1 using (1 / x = 1)"));
  ASSERT_TRUE(peers().pg_sql_quietly("tvdb", "create role unread_reader login password 'rd-pw'"));
  ASSERT_TRUE(peers().pg_sql("grant select on unread1 to unread_reader"));
  int st = 0;
  int lun = open(std::string("unread1 in ") + testing::kPgDsn + user_part("unread_reader", "rd-pw"), 0, &st);
  ASSERT_EQ(st, 0);
  runtime::ChannelBlock* b = runtime::valid_lun(lun);
  tables::StructureBlock block;
  block.security_level = 'N';
  ASSERT_EQ(odbc$define_fields(&block, b), 0);
  EXPECT_EQ(block.fields.size(), 2u);
  ASSERT_EQ(odbc$prepare_statements(b), 0);
  EXPECT_EQ(odbc$get_next(b), status::FILEERROR);
  ASSERT_EQ(channels::lun$close(&lun, false), 0);
}

TEST_F(OdbcConnect, TableWithoutRowIdentityGives316) {
  NEED_SQLITE();
  ASSERT_TRUE(peers().sqlite_sql("create table loose (a varchar(5), b varchar(5))"));
  int st = 0;
  // The driver's best row identifier is its hidden rowid, which is no column
  // of the table, so nothing identifies a row.
  open(std::string("loose in ") + testing::kSqliteDsn, 1, &st);
  EXPECT_EQ(st, status::NOTAKEY);
  open(std::string("missing in ") + testing::kSqliteDsn, 1, &st);
  EXPECT_EQ(st, status::BADDATFILE);
  EXPECT_TRUE(odbc$connections().empty());
}

}  // namespace
}  // namespace tv::odbc

namespace tv::odbc {
namespace {

// Logical names the tests define, answered through the registry hook.
std::string g_odbc_user, g_fetch_count;
int lookup(std::string_view name, std::string* out) {
  const std::string* v = name == "TARVEX_ODBC_USER" ? &g_odbc_user : name == "TARVEX_ODBC_FETCH_COUNT" ? &g_fetch_count : nullptr;
  if (v == nullptr || v->empty()) return ENOENT;
  *out = *v;
  return 0;
}

class OdbcLogin : public OdbcConnect {
 protected:
  void SetUp() override {
    OdbcConnect::SetUp();
    saved_ = runtime::registry_hooks().logical_lookup;
    runtime::registry_hooks().logical_lookup = lookup;
  }
  void TearDown() override {
    runtime::registry_hooks().logical_lookup = saved_;
    g_odbc_user.clear();
    g_fetch_count.clear();
    ::unsetenv("PGPASSFILE");
    OdbcConnect::TearDown();
  }
  int (*saved_)(std::string_view, std::string*) = nullptr;
};

TEST_F(OdbcLogin, UserFromTheLogicalNameAndPasswordFromThePassFile) {
  NEED_PG();
  ASSERT_TRUE(peers().pg_sql("create table login1 (id integer primary key)"));
  g_odbc_user = testing::kPgUser;
  const std::string name = std::string("login1 in ") + testing::kPgDsn;
  int st = 0;
  // No password anywhere: refused.
  open(name, 1, &st);
  EXPECT_EQ(st, status::NOACCESSDB);
  // The password in a pass file, never in the NAME.
  const std::string pass = peers().folder + "pgpass";
  std::ofstream(pass) << "127.0.0.1:" << peers().pg_port << ":tvdb:" << testing::kPgUser << ":" << testing::kPgPassword
                      << "\n";
  ::chmod(pass.c_str(), 0600);
  ::setenv("PGPASSFILE", pass.c_str(), 1);
  int lun = open(name, 1, &st);
  ASSERT_EQ(st, 0);
  ASSERT_EQ(odbc$connections().size(), 1u);
  EXPECT_EQ(odbc$connections()[0]->user, testing::kPgUser);
  ASSERT_EQ(channels::lun$close(&lun, false), 0);
}

TEST_F(OdbcLogin, LoginNameWithTheOpensPassword) {
  NEED_PG();
  char login[256] = {};
  uint32_t size = sizeof login;
  common::get_user_name_into(login, size);
  const std::string user(login, size);
  std::string quoted = "\"";
  for (char c : user) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
  quoted += "\"";
  ASSERT_TRUE(peers().pg_sql_quietly("tvdb", "create role " + quoted + " login password 'open-pw'"));
  ASSERT_TRUE(peers().pg_sql("create table login2 (id integer primary key)"));
  ASSERT_TRUE(peers().pg_sql("grant select on login2 to " + quoted));
  int st = 0;
  int lun = open(std::string("login2 in ") + testing::kPgDsn, 0, &st, "open-pw");
  ASSERT_EQ(st, 0);
  EXPECT_EQ(odbc$connections()[0]->user, user);
  EXPECT_TRUE(odbc$connections()[0]->read_only);
  ASSERT_EQ(channels::lun$close(&lun, false), 0);
}

TEST_F(OdbcLogin, FetchCountFromTheLogicalName) {
  NEED_SQLITE();
  ASSERT_TRUE(peers().sqlite_sql("create table batch1 (id integer primary key)"));
  struct Case {
    const char* value;
    int batch;
  } cases[] = {{"", 2500}, {"7", 7}, {"0", 2500}, {"-3", 2500}, {"many", 2500}, {"12x", 2500}};
  for (const Case& c : cases) {
    g_fetch_count = c.value;
    int st = 0;
    int lun = open(std::string("batch1 in ") + testing::kSqliteDsn, 1, &st);
    ASSERT_EQ(st, 0);
    ASSERT_EQ(odbc$connections().size(), 1u);
    EXPECT_EQ(odbc$connections()[0]->batch_size, c.batch) << c.value;
    ASSERT_EQ(channels::lun$close(&lun, false), 0);
  }
}

TEST_F(OdbcLogin, DiagnosticsGiveFileErrorUnlessAccepted) {
  NEED_SQLITE();
  ASSERT_TRUE(peers().sqlite_sql("create table diag1 (id integer primary key)"));
  int st = 0;
  int lun = open(std::string("diag1 in ") + testing::kSqliteDsn, 1, &st);
  ASSERT_EQ(st, 0);
  OdbcTable* t = odbc$table(runtime::valid_lun(lun));
  const OdbcApi* api = odbc$api();
  auto fail = [&] {
    return api->ExecDirect(t->stmt, reinterpret_cast<SQLCHAR*>(const_cast<char*>("select * from nosuch")), SQL_NTS);
  };
  ASSERT_FALSE(SQL_SUCCEEDED(fail()));
  SQLCHAR state[6] = {};
  SQLINTEGER native = 0;
  SQLSMALLINT len = 0;
  ASSERT_TRUE(SQL_SUCCEEDED(api->GetDiagRec(SQL_HANDLE_STMT, t->stmt, 1, state, &native, nullptr, 0, &len)));
  EXPECT_EQ(odbc$report_diag("select", SQL_HANDLE_STMT, t->stmt), status::FILEERROR);
  ASSERT_FALSE(SQL_SUCCEEDED(fail()));
  EXPECT_EQ(odbc$report_diag("select", SQL_HANDLE_STMT, t->stmt, reinterpret_cast<const char*>(state)), 0);
  // No record at all is no acceptance.
  EXPECT_EQ(odbc$report_diag("none", SQL_HANDLE_STMT, SQL_NULL_HANDLE), status::FILEERROR);
  ASSERT_EQ(channels::lun$close(&lun, false), 0);
}

}  // namespace
}  // namespace tv::odbc
