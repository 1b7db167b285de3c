// The configuration file: its line rule and reading it into the word.
#include <gtest/gtest.h>

#include "kdx/config.h"
#include "kdx_fixture.h"

namespace tv::kdx {
namespace {

TEST(KdxConfig, LineRule) {
  struct Case {
    const char* line;
    bool set;
  } cases[] = {
      {"NOCRC yes", true},
      {"nocrc YES", true},                 // keyword and value without case
      {"NOCRC yes ! no CRC at all", true}, // comment after "!"
      {"NOCRC  yes", true},                // two blanks collapse to one
      {"NOCRC\tyes", true},
      {"\x01\x02NOCRC yes\r", true},       // controls before and after
      {"NOCRC yes// comment", true},
      {"NOCRC yesx", false},               // the value must be "yes" whole
      {"NOCRC", false},                    // no value
      {" NOCRC yes", false},               // a leading blank: empty keyword
      {"NOCRCX yes", false},               // the keyword must match whole
      {"! NOCRC yes", false},
      {"NOCRC no", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    uint32_t word = 0;
    kdx_config_apply_line(c.line, &word);
    EXPECT_EQ(word, c.set ? KDX_CFG_NOCRC : 0u);
  }
}

TEST(KdxConfig, LinesClearTheirBitAndLeaveOthers) {
  uint32_t word = KDX_CFG_NOCRC | KDX_CFG_MEMCLOSE;
  kdx_config_apply_line("NOCRC maybe", &word);
  kdx_config_apply_line("UNKNOWN yes", &word);
  EXPECT_EQ(word, KDX_CFG_MEMCLOSE);
  kdx_config_apply_line("smallbkts yes", &word);
  kdx_config_apply_line("CRCALWAYS yes", &word);
  kdx_config_apply_line("TRACEGBLALO yes", &word);
  kdx_config_apply_line("CACHEFILE yes", &word);
  EXPECT_EQ(word, KDX_CFG_MEMCLOSE | KDX_CFG_SMALLBKTS | KDX_CFG_CRCALWAYS | KDX_CFG_TRACEGBLALO | KDX_CFG_CACHEFILE);
}

TEST(KdxConfig, ReadingTheFileUpdatesTheWordAndAMissingFileKeepsIt) {
  testing::TempDir dir;
  {
    testing::ConfigFile cfg(dir, "! engine settings\nSMALLBKTS yes\nMEMCLOSE no\n\nCRCALWAYS YES\n");
    EXPECT_EQ(kdx_read_config(), 1u);
    EXPECT_EQ(kdx_config_word(), KDX_CFG_SMALLBKTS | KDX_CFG_CRCALWAYS);
    uint32_t copy = 0;
    EXPECT_EQ(kdx_get_config(&copy), 1u);
    EXPECT_EQ(copy, kdx_config_word());
    ::setenv("KDX_KDXCFG", dir.file("missing.kdxcfg").c_str(), 1);
    EXPECT_EQ(kdx_read_config(), ks::OPENERR);
    EXPECT_EQ(kdx_config_word(), KDX_CFG_SMALLBKTS | KDX_CFG_CRCALWAYS);
  }
  EXPECT_EQ(kdx_config_word(), 0u);
}

TEST(KdxConfig, LineReaderSplitsLongLines) {
  testing::TempDir dir;
  const std::string path = dir.file("lines.txt");
  FILE* f = std::fopen(path.c_str(), "w");
  std::fputs((std::string(300, 'a') + "\nshort\n").c_str(), f);
  std::fclose(f);
  KdxLineReader r;
  ASSERT_EQ(r.open(path.c_str()), 1u);
  char line[kConfigLineMax + 1];
  ASSERT_EQ(r.next(line), 1u);
  EXPECT_EQ(std::strlen(line), 255u);
  ASSERT_EQ(r.next(line), 1u);
  EXPECT_EQ(std::strlen(line), 45u);
  ASSERT_EQ(r.next(line), 1u);
  EXPECT_STREQ(line, "short");
  EXPECT_EQ(r.next(line), ks::NOMORE);
  KdxLineReader missing;
  EXPECT_EQ(missing.open(dir.file("none").c_str()), ks::OPENERR);
}

}  // namespace
}  // namespace tv::kdx
