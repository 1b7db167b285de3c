// OPEN STRUCTURE over an ODBC table: the fields come from the table's columns,
// the key fields from its indexes, and no user or password given in the NAME
// is kept in the structure, its channel or an error text.
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "channels/channel_test_support.h"
#include "odbc_peers.h"
#include "runtime/status_codes.h"
#include "tables/odbc/odbc.h"
#include "tables/structure_block.h"
#include "tables/structure_open.h"

namespace tv::odbc {
namespace {

using testing::peers;

class OdbcStructure : public channels::ChannelTest {
 protected:
  void SetUp() override {
    ChannelTest::SetUp();
    odbc$install();
    if (!peers().odbc_ready) GTEST_SKIP() << peers().odbc_reason;
  }
  static bool holds(const char* text, size_t size, const char* what) {
    return ::memmem(text, size, what, std::strlen(what)) != nullptr;
  }
};

TEST_F(OdbcStructure, FieldsFromColumnsAndNoPasswordKept) {
  ASSERT_TRUE(peers().sqlite_sql("create table STOCK (ID integer primary key, NAME varchar(20), PRICE decimal(9,2))"));
  ASSERT_TRUE(peers().sqlite_sql("create index STOCK_NAME on STOCK (NAME)"));
  const std::string name = std::string("STOCK in ") + testing::kSqliteDsn + "?user=ann&password=hush;hush";
  int slot = 0;
  ASSERT_EQ(tables::struct$open(&slot, name, "", 4, "S"), 0) << tables::struct$error_text();
  tables::StructureBlock* block = tables::struct$block(slot);
  ASSERT_EQ(block->fields.size(), 3u);
  EXPECT_EQ(block->fields[2]->view(), "PRICE");
  EXPECT_EQ(block->fields[2]->position, 25);
  EXPECT_EQ(block->fields[2]->scale, 2);
  EXPECT_EQ(block->record_size, 42);
  // NAME is indexed: its field is a key field.
  EXPECT_GE(block->fields[1]->key_number, 0);
  EXPECT_FALSE(holds(block->name_text, sizeof block->name_text, "hush"));
  EXPECT_FALSE(holds(block->data_name, sizeof block->data_name, "hush"));
  EXPECT_STREQ(block->data_name, (std::string("STOCK in ") + testing::kSqliteDsn).c_str());
  const runtime::ChannelBlock* cb = block->channel_link;
  EXPECT_EQ(std::string(cb->file_name, cb->name_length), std::string("STOCK in ") + testing::kSqliteDsn);
  ASSERT_EQ(tables::struct$close(slot), 0);

  // A failing open's error text does not show the password either.
  const std::string missing = std::string("NOSUCH in ") + testing::kSqliteDsn + "?user=ann&password=hush";
  EXPECT_EQ(tables::struct$open(&slot, missing, "", 4, "T"), status::BADDATFILE);
  EXPECT_EQ(tables::struct$error_text().find("hush"), std::string::npos) << tables::struct$error_text();
  EXPECT_TRUE(odbc$connections().empty());
}

}  // namespace
}  // namespace tv::odbc
