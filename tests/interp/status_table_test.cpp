// The status table: rows, lookups by number, exception, OS code and name, the
// EXPRINVALID fallback, FILEERROR's text, and the OS-error map.
#include "interp/status_table.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <set>
#include <string>

#include "runtime/fao.h"
#include "runtime/status_codes.h"

namespace tv::interp {
namespace {

class StatusTableTest : public ::testing::Test {
 protected:
  void SetUp() override { init_status_table(); }
};

TEST_F(StatusTableTest, HoldsAllRowsWithUniqueNumbersButDivBy0) {
  EXPECT_EQ(status_table_count, 380);
  std::multiset<int32_t> numbers;
  for (int i = 0; i < status_table_count; ++i) numbers.insert(status_table[i].error);
  EXPECT_EQ(numbers.count(220), 2u);  // one row per division-by-zero code
  for (int32_t n : {284, 374, 375}) EXPECT_EQ(numbers.count(n), 0u) << n;
  EXPECT_EQ(numbers.count(-1), 1u);
  EXPECT_STREQ(status_table[0].mnemonic, "0");
  EXPECT_STREQ(status_table[379].mnemonic, "PROGRAM_TIMEOUT");
  int data_error_rows = 0;
  for (int i = 0; i < status_table_count; ++i) data_error_rows += status_table[i].os_code == -1;
  EXPECT_EQ(data_error_rows, 16);
}

TEST_F(StatusTableTest, EnumAndTableComeFromOneList) {
  struct Case {
    int enum_value;
    const char* mnemonic;
  };
  const Case cases[] = {{tv::status::FAILURE, "FAILURE"},   {tv::status::STROVF, "STROVF"},
                        {tv::status::DIVBY0, "DIVBY0"},     {tv::status::FILEERROR, "FILEERROR"},
                        {tv::status::NOTYETSUP, "NOTYETSUP"}, {tv::status::PROGRAM_TIMEOUT, "PROGRAM_TIMEOUT"},
                        {tv::status::EXPSTRUCTVAR, "EXPSTRUCTVAR"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mnemonic);
    const STATUS_ENTRY* row = status$row_by_number(c.enum_value);
    ASSERT_NE(row, nullptr);
    EXPECT_STREQ(row->mnemonic, c.mnemonic);
  }
}

TEST_F(StatusTableTest, TextsByNumber) {
  struct Case {
    int32_t error;
    const char* text;
  };
  const Case cases[] = {
      {0, "No error reported"},
      {217, "String too long"},
      {23, "Syntax error"},
      {270, "Feature not yet supported"},
      {368, "Errors must be corrected to RUN"},  // no count given: the group goes
      {7, "Label not found"},
      {332, "Error processing data dictionary"},
      {10, "To change source code, type  EXIT  for the development environment"},
      {381, ""},
      {284, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    EXPECT_EQ(status_text(c.error), c.text);
    EXPECT_EQ(status$text_by_number(nullptr, c.error), *c.text ? c.error : 0);
  }
}

TEST_F(StatusTableTest, FileErrorNamesTheOsErrorAndItsCode) {
  EXPECT_EQ(map$os_error(EMLINK), tv::status::FILEERROR);
  const std::string text(status_text(tv::status::FILEERROR));
  EXPECT_EQ(text.rfind("Error in file operation (", 0), 0u) << text;
  EXPECT_NE(text.find(std::strerror(EMLINK)), std::string::npos) << text;
  char code[32];
  std::snprintf(code, sizeof code, "(%08X)", EMLINK);
  EXPECT_NE(text.find(code), std::string::npos) << text;
}

TEST_F(StatusTableTest, FileErrorWithoutAnOsErrorNamesWhatFailed) {
  // Without an OS error there is no "(Success)": a record-engine failure gives
  // its own text and status, and with no cause at all the text stops there.
  struct Case {
    const char* what;
    int32_t os_error;           // given to map$os_error first
    const char* engine_text;    // then remembered as the engine's failure (null: none)
    uint32_t engine_status;
    const char* text;
  } cases[] = {
      {"no cause", 0, nullptr, 0, "Error in file operation"},
      {"an engine failure", 0, "KDX Error - File is CORRUPT", 46,
       "Error in file operation (KDX Error - File is CORRUPT) (0000002E)"},
      {"an OS error after an engine failure", EMLINK, nullptr, 0, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.os_error == EMLINK) map$engine_error(46, "KDX Error - File is CORRUPT");
    (void)map$os_error(c.os_error);
    if (c.engine_text) map$engine_error(c.engine_status, c.engine_text);
    const std::string text(status_text(tv::status::FILEERROR));
    if (c.text) {
      EXPECT_EQ(text, c.text);
    } else {
      EXPECT_NE(text.find(std::strerror(EMLINK)), std::string::npos) << text;
      EXPECT_EQ(text.find("KDX"), std::string::npos) << text;
    }
  }
}

// No reported text shows a raw FAO directive: every row, by number and by
// exception number, with and without the arguments a raising site leaves.
TEST_F(StatusTableTest, NoReportedTextHoldsARawDirective) {
  auto raw = [](std::string_view text) {
    for (size_t i = 0; i < text.size(); ++i)
      if (runtime::fao_directive_length(text, i) != 0) return true;
    return false;
  };
  int with_directives = 0;
  for (int pass = 0; pass < 3; ++pass) {
    // 0: nothing remembered; 1: an OS error and codes for BADDEFFILE; 2: an engine failure.
    (void)map$os_error(pass == 1 ? EMLINK : 0);
    if (pass == 2) map$engine_error(46, "KDX Error - File is CORRUPT");
    status$remember_codes(pass == 1 ? tv::status::BADDEFFILE : 0, 324, EMLINK);
    for (int i = 0; i < status_table_count; ++i) {
      const STATUS_ENTRY& row = status_table[i];
      SCOPED_TRACE(std::string(row.mnemonic) + " pass " + std::to_string(pass));
      with_directives += pass == 0 && raw(row.message);
      const std::string by_number(status_text(row.error));
      EXPECT_FALSE(raw(by_number)) << by_number;
      if (row.exception != 0) {
        const std::string by_exception(status_text_by_exception(row.exception));
        EXPECT_FALSE(raw(by_exception)) << by_exception;
      }
    }
  }
  EXPECT_GE(with_directives, 5);  // the table does hold such texts
  status$remember_codes(tv::status::BADDEFFILE, 324, EMLINK);
  char expected[80];
  std::snprintf(expected, sizeof expected, "Error processing data dictionary (00000144 %08X)", EMLINK);
  EXPECT_EQ(status_text(tv::status::BADDEFFILE), expected);
  status$remember_codes(0, 0, 0);
}

TEST_F(StatusTableTest, LookupByKind) {
  struct Case {
    const char* name;
    int32_t kind;
    int32_t last;
    int result, exception, error, flags;
  };
  const Case cases[] = {
      {"kind 1 finds the error number", 1, 309, 0, 7110, 309, 0},
      {"kind 1 input error keeps its flag", 1, 251, 0, 8103, 251, 1},
      {"kind 1 without a row", 1, 284, -1, 0, 0, 0},
      {"kind 1 above the table", 1, 381, -1, 0, 0, 0},
      {"kind 2 finds the exception number", 2, 7110, 0, 7110, 309, 0},
      {"kind 2 unknown falls back to EXPRINVALID", 2, 99999, 0, -4017, 283, 0},
      {"integer division by zero", static_cast<int32_t>(0xC0000094u), 0, 0, 3001, 220, 2},
      {"floating division by zero", static_cast<int32_t>(0xC000008Eu), 0, 0, 3001, 220, 0},
      {"unknown OS code", 0x12345, 0, -1, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    last$error_number() = c.last;
    int32_t e = -9, n = -9, f = -9;
    EXPECT_EQ(status$lookup(c.kind, &e, &n, &f), c.result);
    EXPECT_EQ(e, c.exception);
    EXPECT_EQ(n, c.error);
    EXPECT_EQ(f, c.flags);
  }
}

TEST_F(StatusTableTest, FindByNameIgnoresCaseAndRowsWithoutException) {
  EXPECT_EQ(status_find_by_name("filenotfound"), 7110);
  EXPECT_EQ(status_find_by_name("DIVBY0"), 3001);
  EXPECT_EQ(status_find_by_name("NEEDEOS"), 0);  // exception number 0: never matched
  EXPECT_EQ(status_find_by_name("SYNERR"), 7108);  // raised by device opens too
  EXPECT_EQ(status_find_by_name("NOSUCHNAME"), 0);
  EXPECT_EQ(status_text_by_exception(-4017), "Expression or statement invalid");
  EXPECT_EQ(status$text_by_status(nullptr, 424242), 0);
}

TEST_F(StatusTableTest, OsErrorMap) {
  map$init_os_errors();
  struct Case {
    int32_t os_error, error;
  };
  const Case cases[] = {{0, 0},       {ENOENT, 309}, {ENOTDIR, 309}, {EACCES, 335}, {EPERM, 335},
                        {ETXTBSY, 335}, {ENODATA, 245}, {ENODEV, 282}, {EIO, 324}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.os_error);
    EXPECT_EQ(map$os_error(c.os_error), c.error);
    EXPECT_EQ(remembered_os_error(), c.os_error);
  }
}

}  // namespace
}  // namespace tv::interp
