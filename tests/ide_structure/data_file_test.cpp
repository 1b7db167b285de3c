// Creating and expanding data files: the sizes, the FDL text byte for byte
// against the harness's CUST.fdl, and across programs: the editor's own
// files make a record file that tv4gl adds to and lists through OPEN
// STRUCTURE and kdxchk accepts; creating it again asks first; an expansion
// (also one of more than 65,535 bytes, also a second and third one) keeps
// every record.
#include "ide/structure/data_file.h"

#include <gtest/gtest.h>

#include "ide/structure/structure_file.h"
#include "structure_support.h"

namespace tv::ide {
namespace {

using testing::customer_fields;
using testing::fixture;
using testing::read_bytes;
using testing::RecordingBoxes;
using testing::ScratchDir;
using testing::write_bytes;

DictionaryField field_at(int32_t first, int32_t length, const char* type = "CH") {
  DictionaryField f;
  f.name = "F" + std::to_string(first);
  f.first = first;
  f.length = length;
  f.type = type;
  return f;
}

TEST(DataFile, Sizes) {
  const std::vector<DictionaryField> to_100 = {field_at(1, 50), field_at(51, 50)};
  EXPECT_EQ(dictionary_size(to_100), 100);
  EXPECT_EQ(minimum_record_size(100), 100);
  EXPECT_EQ(proposed_record_size(100), 125);
  EXPECT_EQ(fill_message(kActualSizeText, "", 100), "(actual record size is 100)");
  EXPECT_EQ(dictionary_size({field_at(1, 20)}), 20);
  EXPECT_EQ(proposed_record_size(20), 32);
  EXPECT_EQ(minimum_record_size(20), 32);
  EXPECT_EQ(dictionary_size({}), -1);
  CreateRequest r;
  r.keys = {{"F1", false}};
  r.record_size = 99;
  EXPECT_EQ(create_problem(r, 100), "Minimum record size is 100");
  r.record_size = 31;
  EXPECT_EQ(create_problem(r, 32), "Minimum record size is 32");
  r.record_size = 100;
  EXPECT_EQ(create_problem(r, 100), "");
  r.keys.clear();
  EXPECT_EQ(create_problem(r, 100), kSelectKeyText);
  r.indexed = false;
  EXPECT_EQ(create_problem(r, 100), "");
  EXPECT_EQ(minimum_expand_size(100), 100);
  EXPECT_EQ(recommended_expand_size(100), 123);
}

TEST(DataFile, TheFdlTextIsTheHarnessFile) {
  CreateRequest r;
  r.data_set = "CUST.KDX";
  r.record_size = 32;
  r.preallocated = 1000;
  r.keys = {{"CUSTNO", false}, {"BALANCE", true}};
  EXPECT_EQ(fdl_text(r, customer_fields()), fixture("CUST.fdl"));
}

TEST(DataFile, FdlVariants) {
  CreateRequest r;
  r.data_set = "X.KDX";
  r.preallocated = 50;
  r.keys = {{"CUSTNO", false}, {"GONE", true}};
  const std::string text = fdl_text(r, customer_fields());
  EXPECT_NE(text.find("        ALLOCATION        100\r\n"), std::string::npos);
  // A key whose field is gone has no segment lines.
  const std::string gone = text.substr(text.find("KEY   1"));
  EXPECT_EQ(gone.find("SEG0"), std::string::npos);
  r.preallocated = 5000;
  r.indexed = false;
  const std::string sequential = fdl_text(r, customer_fields());
  EXPECT_NE(sequential.find("ALLOCATION        5000\r\n"), std::string::npos);
  EXPECT_NE(sequential.find("ORGANIZATION      SEQUENTIAL\r\n"), std::string::npos);
  EXPECT_EQ(sequential.find("KEY"), std::string::npos);
}

TEST(DataFile, AFastFileIsCreatedNewOnly) {
  ScratchDir dir;
  CreateRequest r;
  r.data_set = "CUST.TVFF";
  r.resolved = dir.file("CUST.TVFF");
  r.record_size = 40;
  r.preallocated = 10;
  RecordingBoxes boxes;
  ASSERT_EQ(create_fast_file(r, boxes), 1);
  const std::string bytes = read_bytes(r.resolved);
  EXPECT_EQ(bytes.substr(0, 4), "TVFF");
  EXPECT_EQ(create_fast_file(r, boxes), 0);
  ASSERT_EQ(boxes.shown.size(), 1u);
  EXPECT_EQ(boxes.shown[0], "Error: unable to create CUST.TVFF");
  EXPECT_EQ(read_bytes(r.resolved), bytes);
}

TEST(DataFile, DataSetResolution) {
  EXPECT_EQ(resolve_data_set("CUST.KDX", "/data/", "/src"), "/data/CUST.KDX");
  EXPECT_EQ(resolve_data_set("@CUST.KDX", "/data/", "/src"), "/src/CUST.KDX");
  EXPECT_EQ(resolve_data_set("/abs/CUST.KDX", "/data/", "/src"), "/abs/CUST.KDX");
}

#if defined(TV4GL_PATH) && defined(KDXCHK_PATH)
class CrossProgram : public ::testing::Test {
 protected:
  std::string run(const std::string& command) {
    int status = -1;
    std::string out = testing::run_in(dir_.path(), command, &status);
    EXPECT_EQ(status, 0) << command << "\n" << out;
    return out;
  }
  std::string list_records() {
    write_bytes(dir_.file("check.tvsrc"), "OPEN STRUCTURE cust: NAME \"CUST\", ACCESS INPUT\n"
                                          "EXTRACT STRUCTURE cust\nEND EXTRACT\n"
                                          "FOR EACH cust\n  PRINT cust(custno); cust(balance)\nNEXT cust\n"
                                          "CLOSE STRUCTURE cust\n");
    return run(std::string(TV4GL_PATH) + " -headless check.tvsrc");
  }
  void expect_checked(int records) {
    const std::string out = run(std::string(KDXCHK_PATH) + " CUST.KDX");
    EXPECT_NE(out.find("SUCCESSFUL Validation"), std::string::npos) << out;
    EXPECT_NE(out.find("Total Records in file: " + std::to_string(records)), std::string::npos) << out;
  }
  // The customer structure made by the editor's own writers and created.
  CreateRequest make_customer_table() {
    StructureValues v = new_structure_values("CUST");
    std::string error;
    EXPECT_TRUE(write_structure_file(dir_.file("CUST.str"), v, &error)) << error;
    Dictionary d;
    d.fields = customer_fields();
    EXPECT_TRUE(d.write(dir_.file("CUST.DEF"), &error)) << error;
    CreateRequest r;
    r.data_set = v.data_set;
    r.resolved = resolve_data_set(v.data_set, dir_.path() + "/", "");
    r.fdl_path = dir_.file("CUST.fdl");
    r.record_size = static_cast<int32_t>(proposed_record_size(dictionary_size(d.fields)));
    r.keys = {{"CUSTNO", false}, {"BALANCE", true}};
    RecordingBoxes boxes;
    EXPECT_EQ(create_record_file(r, d.fields, boxes), 1);
    EXPECT_TRUE(boxes.shown.empty());
    return r;
  }
  ScratchDir dir_;
};

TEST_F(CrossProgram, TheEditorsFilesMakeATableTv4glUses) {
  const CreateRequest r = make_customer_table();
  EXPECT_EQ(read_bytes(dir_.file("CUST.str")), fixture("CUST.str"));
  EXPECT_EQ(read_bytes(dir_.file("CUST.DEF")), fixture("CUST.DEF"));
  EXPECT_EQ(read_bytes(dir_.file("CUST.fdl")), fixture("CUST.fdl"));
  write_bytes(dir_.file("structure_check.tvsrc"), fixture("structure_check.tvsrc"));
  EXPECT_EQ(run(std::string(TV4GL_PATH) + " -headless structure_check.tvsrc"), "C00001125\nC00002-7\n");
  expect_checked(2);

  // Creating it again asks before the records go; No (or a closed box) keeps them.
  Dictionary d;
  d.fields = customer_fields();
  for (const int answer : {kIdNo, kIdCancel}) {
    RecordingBoxes boxes;
    boxes.answers = {answer};
    EXPECT_EQ(create_record_file(r, d.fields, boxes), 0);
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_NE(boxes.shown[0].find("already exists"), std::string::npos);
  }
  expect_checked(2);
  EXPECT_EQ(list_records(), "C00001125\nC00002-7\n");
  RecordingBoxes yes;
  yes.answers = {kIdYes};
  EXPECT_EQ(create_record_file(r, d.fields, yes), 1);
  expect_checked(0);
}

TEST_F(CrossProgram, AnExpansionKeepsEveryRecord) {
  make_customer_table();
  write_bytes(dir_.file("structure_check.tvsrc"), fixture("structure_check.tvsrc"));
  run(std::string(TV4GL_PATH) + " -headless structure_check.tvsrc");
  const std::string kdx = dir_.file("CUST.KDX");
  Dictionary d;
  d.fields = customer_fields();
  DictionaryField note = field_at(11, 90);
  note.name = "NOTE";
  d.fields.push_back(note);
  int64_t file_size = 0;
  ASSERT_TRUE(needs_expansion(kdx, dictionary_size(d.fields), &file_size));
  EXPECT_EQ(file_size, 32);
  RecordingBoxes boxes;
  bool stay = false;
  const int64_t minimum = minimum_expand_size(dictionary_size(d.fields));
  EXPECT_EQ(expand_record_file(kdx, file_size, 99, minimum, boxes, &stay), 0);
  EXPECT_TRUE(stay);
  EXPECT_EQ(boxes.shown, std::vector<std::string>{"The new size needs to be at least 100"});
  const int64_t recommended = recommended_expand_size(dictionary_size(d.fields));
  EXPECT_EQ(recommended, 123);
  ASSERT_EQ(expand_record_file(kdx, file_size, recommended, minimum, boxes, &stay), 1);
  EXPECT_EQ(record_file_size(kdx), 123);
  EXPECT_FALSE(needs_expansion(kdx, dictionary_size(d.fields), &file_size));
  EXPECT_NE(read_bytes(dir_.file("CUST.fdl")).find("123"), std::string::npos);   // the file's FDL written again
  expect_checked(2);
  EXPECT_EQ(list_records(), "C00001125\nC00002-7\n");
  // Further expansions, each after a record was added at the size before it:
  // every record, of every earlier size, is still read and kdxchk accepts the
  // file (a file's first change once took the version its records carried).
  const std::pair<int64_t, const char*> steps[] = {{200, "C00003"}, {1200, "C00004"}, {2200, "C00005"}};
  int64_t size = 123;
  std::string listed = "C00001125\nC00002-7\n";
  int records = 2;
  for (const auto& [next, custno] : steps) {
    SCOPED_TRACE(next);
    write_bytes(dir_.file("add.tvsrc"), std::string("OPEN STRUCTURE cust: NAME \"CUST\", ACCESS OUTIN\n"
                                                    "ADD STRUCTURE cust\n  cust(custno) = \"") +
                                            custno + "\"\n  cust(balance) = " + std::to_string(records) +
                                            "%\nEND ADD\nCLOSE STRUCTURE cust\n");
    run(std::string(TV4GL_PATH) + " -headless add.tvsrc");
    listed += std::string(custno) + std::to_string(records) + "\n";
    ++records;
    boxes.shown.clear();
    ASSERT_EQ(expand_record_file(kdx, size, next, minimum, boxes, &stay), 1);
    EXPECT_TRUE(boxes.shown.empty());
    EXPECT_EQ(record_file_size(kdx), next);
    size = next;
    expect_checked(records);
    EXPECT_EQ(list_records(), listed);
  }
}

// An increase of more than 65,535 bytes (the engine's 16-bit count would
// wrap it) is refused; 65,535 itself goes through.
TEST_F(CrossProgram, AnIncreaseAboveSixteenBitsIsRefused) {
  make_customer_table();
  write_bytes(dir_.file("structure_check.tvsrc"), fixture("structure_check.tvsrc"));
  run(std::string(TV4GL_PATH) + " -headless structure_check.tvsrc");
  const std::string kdx = dir_.file("CUST.KDX");
  RecordingBoxes boxes;
  bool stay = false;
  EXPECT_EQ(expand_record_file(kdx, 32, 32 + 65536, 100, boxes, &stay), 0);
  EXPECT_TRUE(stay);
  EXPECT_EQ(boxes.shown, std::vector<std::string>{
                             "The record size can grow by at most 65535 bytes at a time - the new size can be at "
                             "most 65567"});
  EXPECT_EQ(record_file_size(kdx), 32);
  ASSERT_EQ(expand_record_file(kdx, 32, 32 + 65535, 100, boxes, &stay), 1);
  EXPECT_EQ(record_file_size(kdx), 32 + 65535);
  expect_checked(2);
  EXPECT_EQ(list_records(), "C00001125\nC00002-7\n");
}

// The example's old-format orders dictionary, converted when the editor
// opens it, is still read by tv4gl.
TEST_F(CrossProgram, AConvertedOldDictionaryIsStillRead) {
  for (const char* name : {"orders.str", "orders.def", "orders.fdl"})
    write_bytes(dir_.file(name), read_bytes(std::string(TV_EXAMPLES) + "/" + name));
  Dictionary d;
  bool converted = false;
  std::string error;
  ASSERT_EQ(open_dictionary(dir_.file("orders.def"), 3, &d, &converted, &error), 0) << error;
  ASSERT_TRUE(converted);
  EXPECT_EQ(read_bytes(dir_.file("orders.def")).substr(0, 15), kNewFormatMark);
  run(std::string(KDXCHK_PATH).substr(0, std::string(KDXCHK_PATH).rfind('/')) + "/fdl2kdx orders.fdl orders.kdx");
  write_bytes(dir_.file("orders.tvsrc"), "OPEN STRUCTURE o: NAME \"orders\", ACCESS OUTIN\n"
                                         "ADD STRUCTURE o\n  o(order) = \"A0000001\"\n  o(customer) = \"ACME\"\n"
                                         "  o(qty) = 3%\n  o(cents) = 250%\nEND ADD\n"
                                         "EXTRACT STRUCTURE o\nEND EXTRACT\n"
                                         "FOR EACH o\n  PRINT o(order); \" \"; o(customer); o(qty); o(cents)\nNEXT o\n"
                                         "CLOSE STRUCTURE o\n");
  EXPECT_EQ(run(std::string(TV4GL_PATH) + " -headless orders.tvsrc"), "A0000001 ACME      3250\n");
}
#endif

}  // namespace
}  // namespace tv::ide
