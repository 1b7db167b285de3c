// The structure editor's steps without windows: a chosen path of another
// extension, a new structure, an existing one with an old-format dictionary
// (converted once a version is kept), a file that is no structure file, and
// a save refused by the data set check.
#include "ide/structure/structure_editor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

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

// The dictionary recovery: the answers given in turn, what was asked, the
// result, the fields loaded and the DEF line the structure file then holds.
TEST(StructureEditor, TheDictionaryRecovery) {
  struct Answer {
    DefFileAnswer answer;
    const char* browsed;   // a file of the scratch folder
  };
  struct Case {
    const char* name;
    std::vector<Answer> answers;
    std::vector<const char*> reasons;   // asked, in turn
    int result;
    size_t fields;
    const char* def_line;               // "" for the structure file not written; "@" for the path of other.def
  } cases[] = {
      {"cancelled", {{DefFileAnswer::kCancelled, ""}}, {kNoDefFileText}, -1, 0, ""},
      {"create", {{DefFileAnswer::kCreate, ""}}, {kNoDefFileText}, 0, 0, "CUST.DEF"},
      {"browsed", {{DefFileAnswer::kBrowsed, "other.def"}}, {kNoDefFileText}, 0, 2, "@"},
      {"browsed to no dictionary, then cancelled",
       {{DefFileAnswer::kBrowsed, "short.def"}, {DefFileAnswer::kCancelled, ""}},
       {kNoDefFileText, kNotDictionaryText}, -1, 0, "@short"},
      {"browsed to no dictionary, then to one",
       {{DefFileAnswer::kBrowsed, "short.def"}, {DefFileAnswer::kBrowsed, "other.def"}},
       {kNoDefFileText, kNotDictionaryText}, 0, 2, "@"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    write_bytes(dir.file("CUST.str"), testing::fixture("CUST.str"));
    write_bytes(dir.file("other.def"), testing::fixture("CUST.DEF"));
    write_bytes(dir.file("short.def"), "short");
    RecordingBoxes boxes;
    StructureEditor editor(boxes, dir.path(), 3);
    editor.set_path(dir.file("CUST.str"));
    int load = 0;
    ASSERT_EQ(editor.read(&load), 1);
    ASSERT_EQ(load, -1);
    std::filesystem::remove(dir.file("CUST.str"));   // written again only by the recovery
    std::vector<std::string> asked;
    size_t turn = 0;
    const int result = editor.recover_dictionary(load, [&](const std::string& path, const char* reason,
                                                           std::string* chosen) {
      asked.push_back(path + ": " + reason);
      const Answer& a = c.answers.at(std::min(turn++, c.answers.size() - 1));
      if (a.answer == DefFileAnswer::kBrowsed) *chosen = dir.file(a.browsed);
      return a.answer;
    });
    EXPECT_EQ(result, c.result);
    std::vector<std::string> expected;
    std::string path = dir.file("CUST.DEF");
    for (size_t i = 0; i < c.reasons.size(); ++i) {
      expected.push_back(path + ": " + c.reasons[i]);
      if (i < c.answers.size() && c.answers[i].answer == DefFileAnswer::kBrowsed) path = dir.file(c.answers[i].browsed);
    }
    EXPECT_EQ(asked, expected);
    EXPECT_EQ(editor.dictionary().fields.size(), c.fields);
    const std::string def_line = std::string(c.def_line) == "@"        ? dir.file("other.def")
                                 : std::string(c.def_line) == "@short" ? dir.file("short.def")
                                                                       : c.def_line;
    const std::string written = read_bytes(dir.file("CUST.str"));
    if (def_line.empty()) {
      EXPECT_EQ(written, "");
    } else {
      const size_t at = written.find("\r\nDEF");
      ASSERT_NE(at, std::string::npos) << written;
      EXPECT_EQ(written.substr(at + 5, def_line.size() + 1), def_line + " ");   // the browsed path keeps its case
    }
  }
  EXPECT_STREQ(dictionary_failure_text(-1, ""), kNoFileSpecifiedText);
  EXPECT_STREQ(dictionary_failure_text(-2, "X.DEF"), kNotDictionaryText);
  EXPECT_EQ(dictionary_text_as_stored("cust.def"), "CUST.DEF");
  EXPECT_EQ(dictionary_text_as_stored("/data/Cust.def"), "/data/Cust.def");
  EXPECT_EQ(dictionary_text_as_stored("@cust.def"), "@CUST.DEF");
}

}  // namespace
}  // namespace tv::ide
