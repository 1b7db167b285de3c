// The data dictionary: the writer byte for byte against the harness's
// CUST.DEF, reading back, both formats, the line reader's limits, the record
// end, and the conversion of an old-format file after a version is kept.
#include "ide/structure/dictionary.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "structure_support.h"

namespace tv::ide {
namespace {

using testing::customer_fields;
using testing::fixture;
using testing::read_bytes;
using testing::ScratchDir;
using testing::write_bytes;

TEST(Dictionary, TheWriterMakesTheHarnessFile) {
  ScratchDir dir;
  Dictionary d;
  d.fields = customer_fields();
  std::swap(d.fields[0], d.fields[1]);   // written sorted by first position
  // A fresh file replaces the old one: a hard link to it keeps the old bytes.
  write_bytes(dir.file("CUST.DEF"), "old");
  ASSERT_EQ(::link(dir.file("CUST.DEF").c_str(), dir.file("kept").c_str()), 0);
  std::string error;
  ASSERT_TRUE(d.write(dir.file("CUST.DEF"), &error)) << error;
  EXPECT_EQ(read_bytes(dir.file("CUST.DEF")), fixture("CUST.DEF"));
  EXPECT_EQ(read_bytes(dir.file("kept")), "old");
  EXPECT_EQ(d.fields[0].name, "CUSTNO");
}

TEST(Dictionary, TheHarnessFileReadsBack) {
  Dictionary d;
  ASSERT_EQ(d.load(testing::fixture_path("CUST.DEF")), 0);
  EXPECT_EQ(d.format, DictionaryFormat::kNew);
  ASSERT_EQ(d.fields.size(), 2u);
  const std::vector<DictionaryField> want = customer_fields();
  for (size_t i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(d.fields[i], want[i]);
  }
  EXPECT_EQ(d.record_end, 11);
  EXPECT_EQ(d.record_size(), 10);
  EXPECT_EQ(d.find("custno"), 0);
  EXPECT_EQ(d.find("nothing"), -1);
}

TEST(Dictionary, EveryColumnRoundTrips) {
  DictionaryField f;
  f.name = std::string(32, 'N');
  f.description = "d";
  f.first = 99999;
  f.length = 12;
  f.type = "ZN";
  f.numeric = f.date = f.rj = f.zf = f.zs = f.uc = f.fulltime = true;
  f.spare = {true, false, true, true};
  f.decimals = 2;
  f.date_order = "DMY";
  f.read_level = 'A';
  f.write_level = 'B';
  f.prompt = "p";
  f.heading = "h";
  f.print_mask = "$#,###.##";
  f.screen_mask = "s";
  f.help = std::string(70, 'x');
  f.dbfld = "OTHER";
  f.occurs = 999;
  f.rules = "required;length  10";
  f.application = "APP";
  f.classification = "MONEY";
  const std::string line = format_dictionary_line(f, DictionaryFormat::kNew);
  ASSERT_EQ(line.size(), 514u);
  EXPECT_EQ(line.substr(0, 15), kNewFormatMark);
  EXPECT_EQ(line.substr(512), "\r\n");
  EXPECT_EQ(parse_dictionary_line(line, DictionaryFormat::kNew), f);
  for (const int blank : {59, 60, 61, 62, 76, 77, 78, 79, 80, 83, 84, 85, 502, 511}) EXPECT_EQ(line[blank], ' ') << blank;
}

TEST(Dictionary, IntegersAreZeroPaddedAndBlankOccursReadsOne) {
  DictionaryField f;
  f.first = 7;
  f.decimals = 2;
  f.occurs = 1;
  f.type = "CH";
  const std::string line = format_dictionary_line(f, DictionaryFormat::kNew);
  EXPECT_EQ(line.substr(45, 5), "00007");
  EXPECT_EQ(line.substr(71, 2), "02");
  EXPECT_EQ(line.substr(350, 4), "0001");
  std::string blank_occurs = line;
  blank_occurs.replace(350, 4, "    ");
  EXPECT_EQ(parse_dictionary_line(blank_occurs, DictionaryFormat::kNew).occurs, 1);
  std::string blank_first = line;
  blank_first.replace(45, 5, "   12");
  EXPECT_EQ(parse_dictionary_line(blank_first, DictionaryFormat::kNew).first, 12);
}

TEST(Dictionary, LoadResults) {
  ScratchDir dir;
  Dictionary d;
  EXPECT_EQ(d.load(dir.file("missing.def")), -1);
  write_bytes(dir.file("short.def"), "0123456789");
  EXPECT_EQ(d.load(dir.file("short.def")), -2);
  // A line of only a LF: an empty field.
  write_bytes(dir.file("lf.def"), std::string(kNewFormatMark) + std::string(497, ' ') + "\r\n\n");
  ASSERT_EQ(d.load(dir.file("lf.def")), 0);
  ASSERT_EQ(d.fields.size(), 2u);
  EXPECT_EQ(d.fields[1].name, "");
  EXPECT_EQ(d.fields[1].first, 0);
  EXPECT_EQ(d.fields[1].length, 0);
  EXPECT_EQ(d.fields[1].occurs, 1);
}

TEST(Dictionary, LinesOverFiveHundredFifteenAreSplit) {
  const std::string text = std::string(515, 'a') + "X" + "rest\r\n" + "last";
  const std::vector<std::string> lines = split_dictionary_lines(text);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], std::string(515, 'a'));
  EXPECT_EQ(lines[1], "rest");
  EXPECT_EQ(lines[2], "last");
  EXPECT_EQ(split_dictionary_lines("a\n\nb\n").size(), 3u);
}

TEST(Dictionary, RecordEnd) {
  Dictionary d;
  DictionaryField f;
  f.first = 7;
  f.length = 5;
  f.occurs = 3;
  d.fields = {f};
  d.recompute_record_end();
  EXPECT_EQ(d.record_end, 22);
  EXPECT_EQ(d.record_size(), 21);
  EXPECT_EQ(f.last(), 21);
  DictionaryField a, b;
  a.first = 1;
  a.length = 100;
  b.first = 50;
  b.length = 10;
  for (const auto& order : {std::vector{a, b}, std::vector{b, a}}) {
    d.fields = order;
    d.recompute_record_end();
    EXPECT_EQ(d.record_end, 101);
  }
  d.fields.clear();
  d.recompute_record_end();
  EXPECT_EQ(d.record_end, 101);   // an empty list keeps its value
}

TEST(Dictionary, WritingSortsByFirstPosition) {
  ScratchDir dir;
  Dictionary d;
  for (const int first : {30, 1, 10}) {
    DictionaryField f;
    f.name = "F" + std::to_string(first);
    f.first = first;
    f.length = 1;
    f.type = "CH";
    d.fields.push_back(f);
  }
  std::string error;
  ASSERT_TRUE(d.write(dir.file("S.DEF"), &error));
  Dictionary back;
  ASSERT_EQ(back.load(dir.file("S.DEF")), 0);
  ASSERT_EQ(back.fields.size(), 3u);
  EXPECT_EQ(back.fields[0].first, 1);
  EXPECT_EQ(back.fields[1].first, 10);
  EXPECT_EQ(back.fields[2].first, 30);
}

// An old-format dictionary is rewritten in the new format only after its
// bytes are kept as the newest version.
TEST(Dictionary, AnOldFormatFileIsConvertedAfterAVersionIsKept) {
  ScratchDir dir;
  const std::string path = dir.file("orders.def");
  const std::string original = read_bytes(std::string(TV_EXAMPLES) + "/orders.def");
  write_bytes(path, original);
  Dictionary d;
  bool converted = false;
  std::string error;
  ASSERT_EQ(open_dictionary(path, 3, &d, &converted, &error), 0) << error;
  EXPECT_TRUE(converted);
  EXPECT_EQ(d.format, DictionaryFormat::kOld);
  EXPECT_EQ(read_bytes(path + "-1"), original);
  const std::string now = read_bytes(path);
  ASSERT_EQ(now.size(), 5u * 514);
  const std::vector<std::string> old_lines = split_dictionary_lines(original);
  ASSERT_EQ(old_lines.size(), 5u);
  for (size_t i = 0; i < 5; ++i) {
    const std::string line = now.substr(i * 514, 514);
    EXPECT_EQ(line.substr(0, 15), kNewFormatMark);
    EXPECT_EQ(line.substr(15, 30), old_lines[i].substr(15, 30)) << i;   // the description
    EXPECT_EQ(line.substr(55, 2), old_lines[i].substr(55, 2)) << i;     // the type
    EXPECT_EQ(line.substr(286, 15), old_lines[i].substr(0, 15));
  }
  EXPECT_EQ(now.substr(286, 15), "ORDER          ");
  Dictionary again;
  ASSERT_EQ(open_dictionary(path, 3, &again, &converted, &error), 0);
  EXPECT_FALSE(converted);
  EXPECT_EQ(again.format, DictionaryFormat::kNew);
  ASSERT_EQ(again.fields.size(), 5u);
  EXPECT_EQ(again.fields[3].name, "QTY");
  EXPECT_EQ(again.fields[3].type, "IN");
  EXPECT_EQ(again.fields[3].first, 31);
  EXPECT_EQ(again.record_size(), 38);
}

// When no version can be kept (the folder holds a folder of that name), the
// old file stays as it was.
TEST(Dictionary, NoVersionNoConversion) {
  ScratchDir dir;
  const std::string path = dir.file("orders.def");
  const std::string original = read_bytes(std::string(TV_EXAMPLES) + "/orders.def");
  write_bytes(path, original);
  std::filesystem::create_directory(path + "-1");
  write_bytes(path + "-1/x", "");
  Dictionary d;
  bool converted = true;
  std::string error;
  ASSERT_EQ(open_dictionary(path, 3, &d, &converted, &error), 0);
  EXPECT_FALSE(converted);
  EXPECT_NE(error.find("Unable to keep a version"), std::string::npos);
  EXPECT_EQ(read_bytes(path), original);
}

TEST(Dictionary, TheFieldLimitAndDeletingSelectedRows) {
  Dictionary d;
  d.fields.resize(4095);
  EXPECT_TRUE(d.can_add());
  d.fields.emplace_back();
  EXPECT_FALSE(d.can_add());
  EXPECT_EQ(fill_message(kAddLimitText, "/data/CUST.str"),
            "You can't add any more fields - /data/CUST.str already contains the maximum of 4096 fields!");
  d.fields = customer_fields();
  DictionaryField note;
  note.name = "NOTE";
  note.first = 11;
  note.length = 20;
  d.fields.push_back(note);
  d.recompute_record_end();
  EXPECT_EQ(d.record_end, 31);
  d.remove_named({"NOTE", "BALANCE"});
  ASSERT_EQ(d.fields.size(), 1u);
  EXPECT_EQ(d.fields[0].name, "CUSTNO");
  EXPECT_EQ(d.record_end, 7);
  d.remove_named({"custno"});   // the row's name, exact case
  EXPECT_EQ(d.fields.size(), 1u);
}

TEST(Dictionary, Classifications) {
  ScratchDir dir;
  Dictionary c;
  DictionaryField money;
  money.name = "MONEY";
  money.type = "IN";
  money.length = 4;
  money.numeric = money.rj = true;
  money.decimals = 2;
  c.fields = {money};
  std::string error;
  ASSERT_TRUE(c.write(dir.file("classification.def"), &error));
  const std::vector<DictionaryField> list = read_classification_file(dir.file("classification.def"), DictionaryFormat::kNew);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].name, "MONEY");
  EXPECT_TRUE(read_classification_file(dir.file("none.def"), DictionaryFormat::kNew).empty());
}

}  // namespace
}  // namespace tv::ide
