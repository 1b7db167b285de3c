// The structure editor's steps without windows: a chosen path of another
// extension, a new structure, an existing one with an old-format dictionary
// (converted once a version is kept), a file that is no structure file, and
// a save refused by the data set check.
#include "ide/structure/structure_editor.h"

#include <gtest/gtest.h>

#include "structure_support.h"

namespace tv::ide {
namespace {

using testing::read_bytes;
using testing::RecordingBoxes;
using testing::ScratchDir;
using testing::write_bytes;

TEST(StructureEditor, AChosenPathOfAnotherExtension) {
  struct Case {
    int answer;
    int result;
  } cases[] = {{kIdYes, 1}, {kIdNo, 0}, {kIdCancel, -1}};
  for (const Case& c : cases) {
    RecordingBoxes boxes;
    boxes.answers = {c.answer};
    std::string path;
    EXPECT_EQ(check_chosen_structure_path("/data/orders.dat", boxes, &path), c.result);
    EXPECT_EQ(path, "/data/orders.str");
    EXPECT_EQ(boxes.shown,
              std::vector<std::string>{"A structure file can only have an 'str' extension. Changing to /data/orders.str"});
  }
  RecordingBoxes boxes;
  std::string path;
  EXPECT_EQ(check_chosen_structure_path("/data/cust.STR", boxes, &path), 1);
  EXPECT_TRUE(boxes.shown.empty());
}

TEST(StructureEditor, ANewStructure) {
  ScratchDir dir;
  RecordingBoxes boxes;
  StructureEditor editor(boxes, dir.path(), 3);
  editor.set_path(dir.file("cust.str"));
  int load = 9;
  ASSERT_EQ(editor.read(&load), 1);
  EXPECT_EQ(load, 0);   // no dictionary yet: no recovery
  EXPECT_EQ(editor.status(), "CUST is a new structure");
  EXPECT_EQ(editor.dictionary_path(), dir.file("CUST.DEF"));
  EXPECT_TRUE(editor.save());
  EXPECT_EQ(read_bytes(dir.file("CUST.str")), testing::fixture("CUST.str"));
  editor.dictionary().fields = testing::customer_fields();
  EXPECT_TRUE(editor.save_dictionary());
  EXPECT_EQ(read_bytes(dir.file("CUST.DEF")), testing::fixture("CUST.DEF"));
  EXPECT_EQ(editor.dictionary().record_size(), 10);
  editor.values().data_set = "cust.dat";
  EXPECT_FALSE(editor.save());
  EXPECT_EQ(boxes.shown.back(), kKdxExtensionText);
  EXPECT_EQ(read_bytes(dir.file("CUST.str")), testing::fixture("CUST.str"));
}

TEST(StructureEditor, TheExamplesOrdersStructure) {
  ScratchDir dir;
  for (const char* name : {"orders.str", "orders.def"})
    write_bytes(dir.file(name), read_bytes(std::string(TV_EXAMPLES) + "/" + name));
  RecordingBoxes boxes;
  StructureEditor editor(boxes, dir.path(), 3);
  editor.set_path(dir.file("orders.str"));
  int load = 9;
  ASSERT_EQ(editor.read(&load), 1);
  EXPECT_EQ(load, 0);
  EXPECT_TRUE(boxes.shown.empty());
  EXPECT_EQ(editor.dictionary().fields.size(), 5u);
  EXPECT_EQ(read_bytes(dir.file("orders.def-1")), read_bytes(std::string(TV_EXAMPLES) + "/orders.def"));
  EXPECT_EQ(read_bytes(dir.file("orders.def")).substr(0, 15), kNewFormatMark);
}

TEST(StructureEditor, NoStructureFile) {
  ScratchDir dir;
  write_bytes(dir.file("BAD.str"), "STR01AN\r\nDEX\r\n");
  RecordingBoxes boxes;
  StructureEditor editor(boxes, dir.path(), 3);
  editor.set_path(dir.file("bad.str"));
  int load = 0;
  EXPECT_EQ(editor.read(&load), 0);
  EXPECT_EQ(boxes.shown, std::vector<std::string>{"BAD is not a structure file - can't continue"});
  EXPECT_EQ(editor.values().engine, "");
  EXPECT_EQ(read_bytes(dir.file("BAD.str")), "STR01AN\r\nDEX\r\n");
}

TEST(StructureEditor, AMissingDictionaryOfAnExistingStructure) {
  ScratchDir dir;
  write_bytes(dir.file("CUST.str"), testing::fixture("CUST.str"));
  RecordingBoxes boxes;
  StructureEditor editor(boxes, dir.path(), 3);
  editor.set_path(dir.file("CUST.str"));
  int load = 0;
  EXPECT_EQ(editor.read(&load), 1);
  EXPECT_EQ(load, -1);   // the recovery is asked for
  write_bytes(dir.file("CUST.DEF"), "short");
  EXPECT_EQ(editor.load_dictionary(), -2);
}

}  // namespace
}  // namespace tv::ide
