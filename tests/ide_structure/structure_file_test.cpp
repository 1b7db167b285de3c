// The structure file's writer and reader, byte for byte against the
// harness's CUST.str, and the checks of a data set and a chosen path.
#include "ide/structure/structure_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "structure_support.h"

namespace tv::ide {
namespace {

using testing::fixture;
using testing::read_bytes;
using testing::ScratchDir;
using testing::write_bytes;

TEST(StructureFile, ANewStructureSavedUnchangedIsTheHarnessFile) {
  ScratchDir dir;
  std::string folder, name;
  split_structure_path(dir.path() + "/cust.str", &folder, &name);
  EXPECT_EQ(name, "CUST");
  StructureValues v = new_structure_values(name);
  std::string error;
  ASSERT_TRUE(write_structure_file(folder + name + ".str", v, &error)) << error;
  EXPECT_EQ(read_bytes(dir.file("CUST.str")), fixture("CUST.str"));
  StructureValues back;
  EXPECT_EQ(read_structure_file(dir.file("CUST.str"), name, &back, &error), StructureRead::kRead);
  EXPECT_EQ(back, v);
}

TEST(StructureFile, AMissingFileIsANewStructure) {
  ScratchDir dir;
  StructureValues v;
  std::string error;
  EXPECT_EQ(read_structure_file(dir.file("ORDERS.str"), "ORDERS", &v, &error), StructureRead::kNew);
  EXPECT_EQ(v.data_set, "ORDERS.KDX");
  EXPECT_EQ(v.dictionary, "ORDERS.DEF");
  EXPECT_EQ(v.engine, "KDX");
  EXPECT_EQ(v.format_code, "01A");
}

TEST(StructureFile, DefaultExtensions) {
  struct Case {
    const char* data_set;
    const char* engine;
    const char* written;
  } cases[] = {
      {"orders", "FASTFILE", "orders.TVFF"}, {"orders", "fastfile", "orders.TVFF"}, {"orders", "KDX", "orders.KDX"},
      {"orders", "MONGODB", "orders"},       {"orders", "ODBC", "orders"},          {"my.dir\\orders", "KDX", "my.dir\\orders"},
      {"", "KDX", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.data_set + std::string(" ") + c.engine);
    StructureValues v = new_structure_values("X");
    v.data_set = c.data_set;
    v.engine = c.engine;
    std::string error;
    const std::string text = structure_file_text(v, &error);
    EXPECT_EQ(v.data_set, c.written);   // the editor's field keeps the extension too
    EXPECT_EQ(text.substr(text.find("DAT") + 3, std::string(c.written).size()), c.written);
  }
}

TEST(StructureFile, LinesThatAreNoStructureFile) {
  const std::string good_dat = "DAT" + std::string(64, ' ') + "KDX       NNNN";
  const std::string good_def = "DEF" + std::string(74, ' ') + "NNNN";
  struct Case {
    const char* what;
    std::string text;
    bool ok;
  } cases[] = {
      {"empty", "", true},
      {"three lines", "STR01AN\r\n" + good_dat + "\r\n" + good_def + "\r\n", true},
      {"mixed case tags", "Str01AN\r\ndAt" + good_dat.substr(3) + "\r\n" + good_def + "\r\n", true},
      {"LF line ends, two lines", "STR01AN\n" + good_dat + "\n", true},
      {"DAT of 80 characters", "STR01AN\r\n" + good_dat.substr(0, 80) + "\r\n", false},
      {"DEX", "STR01AN\r\nDEX" + good_def.substr(3) + "\r\n", false},
      {"a fourth line", "STR01AN\r\n" + good_dat + "\r\n" + good_def + "\r\nx\r\n", false},
      {"STR of 6", "STR01A\r\n", false},
      {"DAT twice", good_dat + "\r\n" + good_dat + "\r\n", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    StructureValues v;
    v.format_code.clear();
    EXPECT_EQ(parse_structure_text(c.text, &v), c.ok);
    if (!c.ok) {
      EXPECT_EQ(v.engine, "");
      EXPECT_EQ(v.format_code, "");
      EXPECT_EQ(v.dictionary, "");
    }
  }
  StructureValues empty;
  empty.format_code.clear();
  ASSERT_TRUE(parse_structure_text("", &empty));
  EXPECT_EQ(empty.data_set, "");
  EXPECT_EQ(empty.engine, "");
}

// tv4gl takes the lines in any order; so does the editor, or the example's
// own orders.str (DEF before DAT, format "01 ") could not be opened.
TEST(StructureFile, TheExamplesStructureIsRead) {
  StructureValues v;
  std::string error;
  ASSERT_EQ(read_structure_file(std::string(TV_EXAMPLES) + "/orders.str", "ORDERS", &v, &error), StructureRead::kRead);
  EXPECT_EQ(v.format_code, "01 ");
  EXPECT_EQ(v.data_set, "orders.kdx");
  EXPECT_EQ(v.dictionary, "orders.def");
  EXPECT_EQ(v.engine, "KDX");
}

TEST(StructureFile, NamesOfSixtyFourSurviveLongerAreRefused) {
  ScratchDir dir;
  StructureValues v = new_structure_values("CUST");
  v.dictionary = std::string(60, 'd') + ".DEF";
  std::string error;
  ASSERT_TRUE(write_structure_file(dir.file("CUST.str"), v, &error));
  StructureValues back;
  ASSERT_EQ(read_structure_file(dir.file("CUST.str"), "CUST", &back, &error), StructureRead::kRead);
  EXPECT_EQ(back.dictionary, v.dictionary);
  const std::string before = read_bytes(dir.file("CUST.str"));
  for (std::string StructureValues::*name : {&StructureValues::dictionary, &StructureValues::data_set}) {
    StructureValues longer = v;
    longer.*name = std::string(61, 'x') + ".KDX";
    EXPECT_FALSE(write_structure_file(dir.file("CUST.str"), longer, &error));
    EXPECT_NE(error.find("longer than the 64 characters"), std::string::npos) << error;
    EXPECT_EQ(read_bytes(dir.file("CUST.str")), before);
  }
}

TEST(StructureFile, AnEmptyAccessLevelIsStoredAsN) {
  StructureValues v = new_structure_values("CUST");
  v.security = '\0';
  v.data_levels = {'A', ' ', '\0', 'D'};
  v.dictionary_levels = {' ', ' ', ' ', ' '};
  std::string error;
  const std::string text = structure_file_text(v, &error);
  EXPECT_EQ(text.substr(0, 9), "STR01AN\r\n");
  EXPECT_EQ(text.substr(9 + 77, 4), "ANND");
  EXPECT_EQ(text.substr(9 + 83 + 77, 4), "NNNN");
}

// The file is replaced by a fresh one, never emptied and rewritten: a hard
// link to the old file keeps the old bytes.
TEST(StructureFile, AWriteReplacesTheFileWhole) {
  ScratchDir dir;
  write_bytes(dir.file("CUST.str"), "old");
  ASSERT_EQ(::link(dir.file("CUST.str").c_str(), dir.file("kept").c_str()), 0);
  StructureValues v = new_structure_values("CUST");
  std::string error;
  ASSERT_TRUE(write_structure_file(dir.file("CUST.str"), v, &error));
  EXPECT_EQ(read_bytes(dir.file("kept")), "old");
  EXPECT_EQ(read_bytes(dir.file("CUST.str")), fixture("CUST.str"));
}

TEST(StructureFile, DataSetChecks) {
  struct Case {
    const char* engine;
    const char* data_set;
    const char* problem;
  } cases[] = {
      {"KDX", "c:\\my.data\\cust.kdx", nullptr},
      {"KDX", "/srv/data/CUST.KDX", nullptr},
      {"KDX", "cust.dat", kKdxExtensionText},
      {"KDX", "cust", kKdxExtensionText},
      {"KDX", "", nullptr},
      {"ODBC", "orders in sales", nullptr},
      {"ODBC", "'my orders' IN \"sales db\"", nullptr},
      {"ODBC", "orders sales", kOdbcFormText},
      {"ODBC", "orders in", kOdbcFormText},
      {"ODBC", "orders in \"sales", kOdbcFormText},
      {"FASTFILE", "anything", nullptr},
      {"MONGODB", "db.coll", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.engine) + " " + c.data_set);
    EXPECT_EQ(testing::text_of(data_set_problem(c.engine, c.data_set)), testing::text_of(c.problem));
  }
}

TEST(StructureFile, ChosenPathsAndNames) {
  struct Case {
    const char* path;
    const char* folder;
    const char* name;
    bool str;
  } cases[] = {
      {"/data/cust.str", "/data/", "CUST", true},
      {"/data/cust.STR", "/data/", "CUST", true},
      {"c:\\data\\cust.str", "c:\\data\\", "CUST", true},
      {"orders.dat", "", "ORDERS.DAT", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    std::string folder, name;
    split_structure_path(c.path, &folder, &name);
    EXPECT_EQ(folder, c.folder);
    EXPECT_EQ(name, c.name);
    EXPECT_EQ(has_str_extension(c.path), c.str);
  }
  EXPECT_EQ(without_extension("/a.b/orders.dat"), "/a.b/orders");
  EXPECT_EQ(without_extension("/a.b/orders"), "/a.b/orders");
  EXPECT_EQ(resolve_structure_name("CUST.DEF", "/data/", "/src"), "/data/CUST.DEF");
  EXPECT_EQ(resolve_structure_name("@CUST.DEF", "/data/", "/src"), "/src/CUST.DEF");
  EXPECT_EQ(resolve_structure_name("/x/CUST.DEF", "/data/", "/src"), "/x/CUST.DEF");
  EXPECT_EQ(resolve_structure_name("NONE", "/data/", "/src"), "NONE");
}

}  // namespace
}  // namespace tv::ide
