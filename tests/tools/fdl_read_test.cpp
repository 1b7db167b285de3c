// The FDL reader: sections, defaults, values and every refusal, on small texts.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "kdx/status.h"
#include "tools/fdl.h"

namespace tv::tools {
namespace {

class FdlReadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/fdl-test-XXXXXX";
    dir_ = ::mkdtemp(tmpl);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  // Parses `text` with the reader's creation defaults.
  kdx::KDX_STATUS parse(const std::string& text, FdlDefinition* def) {
    const std::string path = dir_ + "/t.fdl";
    std::FILE* f = std::fopen(path.c_str(), "w");
    std::fputs(text.c_str(), f);
    std::fclose(f);
    return fdl_parse(path.c_str(), def);
  }
  std::string dir_;
};

TEST_F(FdlReadTest, ReadsFileRecordAndKeys) {
  FdlDefinition d;
  ASSERT_EQ(parse("IDENT \"anything\"\n"
                  "file\n\tname \"Mixed.kdx\"  ! the file\n\tnocompress\n\tcrctype full\n"
                  "RECORD\n\tFORMAT fixed\n\tSIZE 120\n"
                  "AREA 0\n\tBUCKET_SIZE 12\n"
                  "key 0\n\tDUPLICATES no\n\tCHANGES no\n\tNAME \"Cust \"\"Id\"\"\"\n\tTYPE int4\n"
                  "\tSEG0_LENGTH 2\n\tSEG0_POSITION 4\n\tSEG1_LENGTH 10\n\tSEG1_POSITION 8\n\tSEG1_DTYPE string\n"
                  "KEY 1\n\tNAME byname\n\tDATA_FILL 95\n\tSEG3_LENGTH 4\n",
                  &d),
            kdx::ks::SUCCESS);
  EXPECT_EQ(d.file_name, "Mixed.kdx");
  EXPECT_EQ(d.fileflags, 0x1u | 0x4u | 0x80u);
  EXPECT_EQ(d.inirecsize, 120u);
  EXPECT_EQ(d.databktsize, 12u);
  ASSERT_EQ(d.keys.size(), 2u);
  const FdlKey& k0 = d.keys[0];
  EXPECT_EQ(k0.keyflag, kdx::KDX_KF_NODUPS | kdx::KDX_KF_NOCHANGE);
  EXPECT_EQ(k0.keyname, "Cust \"Id\"");
  ASSERT_EQ(k0.segs.size(), 2u);
  EXPECT_EQ(k0.segs[0].segdatatype, 19);   // TYPE int4 for the segment without its own
  EXPECT_EQ(k0.segs[0].segsize, 4u);       // lengthened to the type's size
  EXPECT_EQ(k0.segs[0].segoff, 4u);
  EXPECT_EQ(k0.segs[1].segdatatype, 1);
  EXPECT_EQ(k0.segs[1].segsize, 10u);      // a string keeps its length
  EXPECT_EQ(k0.keysize, 14u);
  const FdlKey& k1 = d.keys[1];
  EXPECT_EQ(k1.keyname, "BYNAME");         // unquoted: upper case
  EXPECT_EQ(k1.fillpct, 80u);
  ASSERT_EQ(k1.segs.size(), 4u);           // SEG3 makes segments 0..3
  EXPECT_EQ(k1.segs[0].segsize, 1u);
  EXPECT_EQ(k1.segs[0].segoff, 0u);
  EXPECT_EQ(k1.segs[3].segsize, 4u);
  EXPECT_EQ(k1.keysize, 7u);
  EXPECT_EQ(k1.keybktsize, 816u);
}

TEST_F(FdlReadTest, DefaultsKeysAreasAndAnalysis) {
  FdlDefinition d;
  ASSERT_EQ(parse("KEY 2\n SEG0_LENGTH 3\nAREA 2\n BUCKET_SIZE 9\nANALYSIS\nSEG1_LENGTH 10\nKEY -1\n", &d),
            kdx::ks::SUCCESS);
  ASSERT_EQ(d.keys.size(), 3u);
  EXPECT_TRUE(d.keys[0].segs.empty());
  EXPECT_EQ(d.keys[1].keybktsize, 9u);     // AREA n is key n-1
  EXPECT_TRUE(d.small_key_buckets);
  EXPECT_EQ(d.keys[2].keysize, 3u);
  EXPECT_EQ(d.databktsize, 256u);
}

TEST_F(FdlReadTest, CallerNameWinsAndOnlyFirstFileNameCounts) {
  FdlDefinition d;
  d.file_name = "given.kdx";
  ASSERT_EQ(parse("FILE\n NAME a.kdx\n", &d), kdx::ks::SUCCESS);
  EXPECT_EQ(d.file_name, "given.kdx");
  FdlDefinition e;
  ASSERT_EQ(parse("FILE\n NAME \"a.kdx\"\nFILE\n NAME b.kdx\n", &e), kdx::ks::SUCCESS);
  EXPECT_EQ(e.file_name, "a.kdx");
}

TEST_F(FdlReadTest, LongKeyNameIsCut) {
  FdlDefinition d;
  ASSERT_EQ(parse("KEY 0\n NAME \"" + std::string(40, 'n') + "\"\n SEG0_LENGTH 2\n", &d), kdx::ks::SUCCESS);
  EXPECT_EQ(d.keys[0].keyname, std::string(31, 'n'));
}

TEST_F(FdlReadTest, RefusedTexts) {
  struct Case {
    const char* what;
    std::string text;
    kdx::KDX_STATUS status;
  };
  std::string keys255;
  for (int i = 0; i <= 254; ++i) keys255 += "KEY " + std::to_string(i) + "\n SEG0_LENGTH 1\n";
  const Case cases[] = {
      {"segment before any key", "SEG1_LENGTH 10\n", kdx::ks::FDLCONTEXT},
      {"file option in RECORD", "RECORD\n NOCRC\n", kdx::ks::FDLCONTEXT},
      {"area 255", "AREA 255\n", kdx::ks::FDLSYNTAX},
      {"key -1", "KEY -1\n", kdx::ks::FDLSYNTAX},
      {"key without number", "KEY\n", kdx::ks::FDLSYNTAX},
      {"size with letters", "RECORD\n SIZE 12x\n", kdx::ks::FDLSYNTAX},
      {"negative size", "RECORD\n SIZE -5\n", kdx::ks::FDLSYNTAX},
      {"size past 32 bits", "RECORD\n SIZE 4294967296\n", kdx::ks::FDLSYNTAX},
      {"unknown type", "KEY 0\n TYPE text\n", kdx::ks::FDLSYNTAX},
      {"segment longer than its field", "KEY 0\n SEG0_LENGTH 65536\n", kdx::ks::FDLSYNTAX},
      {"33rd segment", "KEY 0\n SEG32_LENGTH 4\n", kdx::ks::FDLSYNTAX},
      {"a 255th key", keys255, kdx::ks::BADKEYDEF},
      {"allocation not a number", "FILE\n ALLOCATION many\n", kdx::ks::FDLSYNTAX},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FdlDefinition d;
    EXPECT_EQ(parse(c.text, &d), c.status);
  }
}

TEST_F(FdlReadTest, SkippedLinesAndComments) {
  FdlDefinition d;
  ASSERT_EQ(parse("! a comment\nIDENT whatever\nTITLE none\nRECORD\n SIZE 40 ! forty\n FORMAT variable\n", &d),
            kdx::ks::SUCCESS);
  EXPECT_EQ(d.inirecsize, 40u);
  EXPECT_EQ(d.fileflags & 0x4u, 0u);
}

TEST_F(FdlReadTest, MissingFileIs130) {
  FdlDefinition d;
  EXPECT_EQ(fdl_parse((dir_ + "/none.fdl").c_str(), &d), kdx::ks::FDLOPEN);
}

TEST(FdlTypes, NamesAndCodes) {
  EXPECT_EQ(fdl_type_code("RDSTRING"), 8);
  EXPECT_EQ(fdl_type_code("dcollated"), 2);
  EXPECT_EQ(fdl_type_code("int8"), 23);
  EXPECT_EQ(fdl_type_code("dautoseq"), 38);
  EXPECT_EQ(fdl_type_code("nosuch"), 0);
  EXPECT_STREQ(fdl_type_name(1), "string");
  EXPECT_STREQ(fdl_type_name(2), "dstring");
  EXPECT_STREQ(fdl_type_name(8), "rdstring");
  EXPECT_STREQ(fdl_type_name(41), "");
}

}  // namespace
}  // namespace tv::tools
