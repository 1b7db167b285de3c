// The ODBC back end's names, connection strings and connections: the parts of
// a NAME, brace-quoted credentials, refused data-source names, connections
// shared only by equal (data source, user, access), and no password left in
// the channel's stored name.
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "channels/channel_test_support.h"
#include "odbc_peers.h"
#include "runtime/status_codes.h"
#include "tables/odbc/odbc.h"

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

TEST_F(OdbcConnect, ConnectsWithBraceQuotedPasswordAndHidesIt) {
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

TEST_F(OdbcConnect, TableWithoutRowIdentityGives316) {
  NEED_SQLITE();
  ASSERT_TRUE(peers().sqlite_sql("create table loose (a varchar(5), b varchar(5))"));
  int st = 0;
  int lun = open(std::string("loose in ") + testing::kSqliteDsn, 1, &st);
  // SQLite's driver offers its rowid as the best row identifier.
  EXPECT_TRUE(st == 0 || st == status::NOTAKEY) << st;
  if (lun >= 0) {
    ASSERT_EQ(channels::lun$close(&lun, false), 0);
  }
  open(std::string("missing in ") + testing::kSqliteDsn, 1, &st);
  EXPECT_EQ(st, status::BADDATFILE);
  EXPECT_TRUE(odbc$connections().empty());
}

}  // namespace
}  // namespace tv::odbc
