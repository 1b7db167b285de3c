// The field definition's rules: names, data types, semantic strings,
// validation rules, masks, classifications; the edit filters; the field
// list's views and the sortable list.
#include "ide/structure/field_rules.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "ide/structure/char_filters.h"
#include "ide/structure/field_list.h"
#include "ide/structure/field_types.h"
#include "ide/structure/semantics.h"
#include "ide/structure/sortable_list.h"
#include "structure_support.h"

namespace tv::ide {
namespace {

TEST(FieldRules, Names) {
  std::vector<DictionaryField> fields(2);
  fields[0].name = "custno";   // loaded in lower case
  fields[1].name = "BALANCE";
  struct Case {
    const char* name;
    int self;
    const char* problem;
  } cases[] = {
      {"1ST", -1, kFirstLetterText}, {"PCT%", -1, nullptr},    {"P%CT", -1, kPercentLastText},
      {"CUSTNO", -1, kNameExistsText}, {"BALANCE", 1, nullptr}, {"_X", -1, kFirstLetterText},
      {"A$_%", -1, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(testing::text_of(field_name_problem(c.name, fields, c.self)), testing::text_of(c.problem));
  }
  EXPECT_EQ(description_from_name("CUST_NAME"), "Cust Name");
  EXPECT_EQ(plain_name("CUST$NAME%"), "CUST NAME");
  const DictionaryField f = new_field_defaults("NET_PAY$", 11);
  EXPECT_EQ(f.first, 11);
  EXPECT_EQ(f.description, "NET PAY");
  EXPECT_EQ(f.prompt, "NET PAY");
  EXPECT_EQ(f.heading, "NET_PAY$");
  EXPECT_EQ(f.type, "CH");
}

TEST(FieldRules, DataTypes) {
  ASSERT_EQ(field_data_types().size(), 19u);
  EXPECT_STREQ(field_data_types()[0].description, "CH..Character");
  EXPECT_STREQ(field_data_types()[18].description, "UN..Untyped");
  EXPECT_STREQ(data_type_of_text("in")->description, "IN..Integer (signed)");
  EXPECT_EQ(data_type_of_text("x"), nullptr);
  struct Case {
    const char* code;
    int32_t length;
    bool ok;
  } cases[] = {{"FL", 4, true}, {"FL", 6, false}, {"IN", 2, true}, {"IU", 3, false}, {"DS", 8, true},
               {"DS", 4, false}, {"CH", 999, true}, {"FL", 0, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.code) + std::to_string(c.length));
    EXPECT_EQ(length_problem(c.code, c.length) == nullptr, c.ok);
  }
  // Every type tv4gl reads but WD.
  for (const FieldDataType& t : field_data_types()) EXPECT_EQ(run_time_reads_type(t.code), std::string(t.code) != "WD") << t.code;
  DictionaryField wd = new_field_defaults("STAMP", 1);
  wd.type = "WD";
  wd.length = 8;
  EXPECT_NE(field_save_problem(wd).find("cannot be read by tv4gl"), std::string::npos);
  wd.type = "DS";
  EXPECT_EQ(field_save_problem(wd), "");
  wd.name = std::string(33, 'A');
  EXPECT_NE(field_save_problem(wd), "");
}

// Field Definition's close box asks only for the fields it compares.
TEST(FieldRules, EditsThatAskAtTheCloseBox) {
  DictionaryField stored;
  stored.name = "BALANCE";
  stored.type = "IN";
  stored.length = 4;
  stored.numeric = stored.rj = true;
  struct Case {
    const char* what;
    void (*edit)(DictionaryField*);
    bool asks;
  } cases[] = {
      {"nothing", [](DictionaryField*) {}, false},
      {"the name", [](DictionaryField* f) { f->name = "BAL"; }, false},
      {"the data type", [](DictionaryField* f) { f->type = "IU"; }, false},
      {"the start", [](DictionaryField* f) { f->first = 9; }, false},
      {"the description", [](DictionaryField* f) { f->description = "Balance"; }, true},
      {"the length", [](DictionaryField* f) { f->length = 2; }, true},
      {"the occurs", [](DictionaryField* f) { f->occurs = 2; }, true},
      {"the print mask", [](DictionaryField* f) { f->print_mask = "$.##"; }, true},
      {"the validation rules", [](DictionaryField* f) { f->rules = "required"; }, true},
      {"the write level", [](DictionaryField* f) { f->write_level = 'A'; }, true},
      {"the digits", [](DictionaryField* f) { f->decimals = 2; }, true},
      {"UC", [](DictionaryField* f) { f->uc = true; }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DictionaryField taken = stored;
    c.edit(&taken);
    EXPECT_EQ(field_edits_differ(stored, taken, true), c.asks);
  }
}

TEST(FieldRules, TypeChanges) {
  DictionaryField f = new_field_defaults("X", 1);
  f.length = 3;
  apply_type_change(&f, "GF");
  EXPECT_EQ(f.length, 8);
  EXPECT_TRUE(type_fixes_length("GF"));
  apply_type_change(&f, "CH");
  EXPECT_EQ(f.length, 8);
  EXPECT_FALSE(type_fixes_length("CH"));
  ASSERT_TRUE(set_semantics_from_string(&f, "NUM:2, RJ, ZF", true));
  apply_type_change(&f, "CH");
  EXPECT_EQ(semantic_string_of(f, true), "NUM:2, RJ");
  apply_type_change(&f, "UN");
  EXPECT_EQ(semantic_string_of(f, true), "");
}

TEST(FieldRules, KeySegments) {
  struct Case {
    const char* code;
    int32_t length;
    const char* type;
    int32_t seg;
  } cases[] = {{"CH", 6, "string", 6}, {"IN", 4, "bin4", 4}, {"FL", 8, "bin8", 8}, {"IN", 1, "bin2", 2},
               {"IN", 6, "", 0},       {"DS", 8, "bin8", 8}, {"WD", 4, "", 0},     {"XX", 4, "", 0},
               {"ZN", 9, "string", 9}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.code) + std::to_string(c.length));
    const KeySegment k = key_segment_type(c.code, c.length);
    EXPECT_EQ(k.type, c.type);
    EXPECT_EQ(k.length, c.seg);
  }
}

TEST(Semantics, StringsParseAndBuild) {
  SemanticValues v;
  ASSERT_TRUE(parse_semantic_string("num:2, date:mdy, uc", true, &v));
  EXPECT_TRUE(v.numeric);
  EXPECT_TRUE(v.rj);   // NUM implies RJ
  EXPECT_EQ(v.digits, 2);
  EXPECT_EQ(v.date_order, "MDY");
  EXPECT_EQ(build_semantic_string(v), "NUM:2, DATE:MDY, RJ, UC");
  for (const char* bad : {"NUM:x", "DATE:YDM", "BOGUS", "FULLTIME"}) {
    SCOPED_TRACE(bad);
    SemanticValues w;
    EXPECT_FALSE(parse_semantic_string(bad, std::string(bad) == "FULLTIME" ? false : true, &w));
  }
  ASSERT_TRUE(parse_semantic_string(" NUM , FULLTIME, DBFLD:OTHER, application:APP ", true, &v));
  EXPECT_EQ(build_semantic_string(v), "NUM, RJ, FULLTIME, DBFLD:OTHER, application:APP");
  SemanticValues date_only;
  date_only.date = true;
  EXPECT_EQ(build_semantic_string(date_only), "");   // a date without an order is left out
  ASSERT_TRUE(parse_semantic_string("", false, &v));
  EXPECT_EQ(v, SemanticValues{});
}

// The Semantics dialog's boxes: each step is a box changed, then the string
// the dialog shows.
TEST(Semantics, TheDialogsBoxes) {
  SemanticValues parsed;
  ASSERT_TRUE(parse_semantic_string("NUM:3, DBFLD:CUSTNUM", true, &parsed));
  SemanticForm form = semantic_form_of(parsed);
  EXPECT_TRUE(form.dbfld_box);
  EXPECT_FALSE(form.application_box);
  struct Step {
    SemanticBox box;
    bool on;
    const char* shown;
  } steps[] = {
      {SemanticBox::kRj, false, "NUM:3, RJ, DBFLD:CUSTNUM"},          // RJ stays while Numeric is checked
      {SemanticBox::kNumeric, false, "RJ, DBFLD:CUSTNUM"},            // the digits emptied
      {SemanticBox::kRj, false, "DBFLD:CUSTNUM"},
      {SemanticBox::kNumeric, true, "NUM, RJ, DBFLD:CUSTNUM"},        // digits 0: no ":"
      {SemanticBox::kDate, true, "NUM, DATE:YMD, RJ, DBFLD:CUSTNUM"}, // no order yet: YMD
      {SemanticBox::kDbfld, false, "NUM, DATE:YMD, RJ"},
      {SemanticBox::kApplication, true, "NUM, DATE:YMD, RJ"},         // checked, no text yet
      {SemanticBox::kUc, true, "NUM, DATE:YMD, RJ, UC"},
      {SemanticBox::kDate, false, "NUM, RJ, UC"},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.shown);
    set_semantic_box(&form, s.box, s.on);
    EXPECT_EQ(semantic_box(form, s.box), s.box == SemanticBox::kRj ? form.values.numeric || s.on : s.on);
    EXPECT_EQ(build_semantic_string(form.values), s.shown);
  }
  form.values.application = "APP";
  set_semantic_box(&form, SemanticBox::kApplication, false);
  EXPECT_EQ(form.values.application, "");
  SemanticForm money;
  EXPECT_FALSE(money.money);
  choose_money(&money);
  EXPECT_TRUE(money.money);
  EXPECT_EQ(build_semantic_string(money.values), "NUM:2, RJ");
}

TEST(Semantics, ValidationRules) {
  ValidationValues v;
  ASSERT_TRUE(parse_validation_string("required;integer word;length  10", &v));
  EXPECT_TRUE(v.checked[0]);
  EXPECT_TRUE(v.checked[7]);
  EXPECT_TRUE(v.checked[23]);
  EXPECT_EQ(v.number[23], 10);
  EXPECT_EQ(build_validation_string(v), "required;integer word;length  10");
  for (const char* bad : {"integerx", "length", "length x", "required;;digits"}) {
    SCOPED_TRACE(bad);
    ValidationValues w;
    EXPECT_FALSE(parse_validation_string(bad, &w));
  }
  ASSERT_TRUE(parse_validation_string("ALLOW abc ; date MDCY; minlength 2; characters AZ09", &v));
  EXPECT_EQ(build_validation_string(v), "allow abc;characters AZ09;date MDCY;minlength   2");
  // Unchecking a rule with a value forgets the value; checking it again starts empty.
  set_validation_box(&v, 0, true);
  set_validation_box(&v, 16, false);
  set_validation_box(&v, 25, false);
  EXPECT_EQ(build_validation_string(v), "required;characters AZ09;date MDCY");
  set_validation_box(&v, 25, true);
  set_validation_box(&v, 16, true);
  EXPECT_EQ(build_validation_string(v), "required;allow ;characters AZ09;date MDCY;minlength   0");
  EXPECT_EQ(validation_rules().size(), 27u);
  EXPECT_STREQ(validation_rules()[26].keyword, "maxlength");
}

TEST(FieldRules, Masks) {
  EXPECT_EQ(mask_with_tildes("$#,###.## Dr"), "$#,###.##~ ~D~r");
  EXPECT_EQ(mask_with_tildes("$#,###.##~ ~D~r"), "$#,###.##~ ~D~r");
  EXPECT_EQ(mask_with_tildes("Total ###"), "Total ###");
  struct Case {
    int32_t length;
    const char* mask;
  } cases[] = {{8, "$###,###.##"}, {6, "$#,###.##"}, {5, "$###.##"}, {2, "$.##"}, {1, "$.##"}};
  for (const Case& c : cases) EXPECT_EQ(money_print_mask(c.length), c.mask) << c.length;
}

TEST(FieldRules, Classifications) {
  DictionaryField money;
  money.name = "MONEY";
  money.type = "IN";
  money.length = 4;
  money.numeric = money.rj = true;
  money.decimals = 2;
  money.print_mask = "$#,###.##";
  money.read_level = 'A';
  money.write_level = ' ';
  DictionaryField f = new_field_defaults("PRICE", 5);
  f.print_mask = "##";
  EXPECT_FALSE(apply_classification(&f, "nothing", {money}));
  ASSERT_TRUE(apply_classification(&f, "money", {money}));
  EXPECT_EQ(f.type, "IN");
  EXPECT_EQ(f.length, 4);
  EXPECT_EQ(f.print_mask, "##");   // kept: the field had one
  EXPECT_EQ(f.read_level, 'A');
  EXPECT_EQ(f.write_level, 'N');
  EXPECT_EQ(semantic_string_of(f, true), "NUM:2, RJ");
  DictionaryField plain;
  plain.name = "TEXT";
  plain.type = "CH";
  plain.length = 10;
  DictionaryField g = new_field_defaults("NOTE", 1);
  ASSERT_TRUE(apply_classification(&g, "TEXT", {plain}));
  EXPECT_EQ(semantic_string_of(g, true), "UC");
}

TEST(CharFilters, EachFilter) {
  struct Case {
    CharFilter filter;
    uint32_t code;
    const char* refusal;
  } cases[] = {
      {CharFilter::kAlpha, 'a', nullptr},         {CharFilter::kAlpha, '1', "Letters Only!"},
      {CharFilter::kAlpha, 8, nullptr},           {CharFilter::kNumeric, '7', nullptr},
      {CharFilter::kNumeric, 'x', "Numbers Only!"}, {CharFilter::kAlphNum, 'Z', nullptr},
      {CharFilter::kAlphNum, '_', "Letters or numbers Only!"}, {CharFilter::kField, '$', nullptr},
      {CharFilter::kField, '%', nullptr},         {CharFilter::kField, '_', nullptr},
      {CharFilter::kField, '-', "alphanumeric or $_% only!"},  {CharFilter::kField, ' ', "alphanumeric or $_% only!"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    const char* r = char_filter_refusal(c.filter, c.code);
    if (c.refusal == nullptr) EXPECT_EQ(r, nullptr);
    else EXPECT_STREQ(r, c.refusal);
  }
}

TEST(FieldList, ViewsAndCells) {
  const std::vector<int> short_view = view_columns(ViewLength::kShort, DictionaryFormat::kNew);
  EXPECT_EQ(short_view, (std::vector<int>{24, 1, 2, 3, 4}));
  EXPECT_EQ(view_columns(ViewLength::kMedium, DictionaryFormat::kNew), (std::vector<int>{24, 1, 2, 3, 26, 31, 4, 21, 5}));
  EXPECT_EQ(view_columns(ViewLength::kFull, DictionaryFormat::kOld).front(), 0);
  EXPECT_EQ(view_columns(ViewLength::kFull, DictionaryFormat::kNew).size(), 14u);
  DictionaryField f = testing::customer_fields()[1];
  f.occurs = 3;
  EXPECT_EQ(cell_text(f, 31, DictionaryFormat::kNew), "18");
  EXPECT_EQ(cell_text(f, 5, DictionaryFormat::kNew), "NUM, RJ");
  EXPECT_EQ(cell_text(f, 2, DictionaryFormat::kNew), "7");
  EXPECT_EQ(sort_order_of_profile("FirstPos"), SortOrder::kPosition);
  EXPECT_EQ(sort_order_of_profile("other"), SortOrder::kName);
  const std::vector<DictionaryField> fields = testing::customer_fields();
  EXPECT_EQ(sorted_rows(fields, SortOrder::kName), (std::vector<size_t>{1, 0}));
  EXPECT_EQ(sorted_rows(fields, SortOrder::kPosition), (std::vector<size_t>{0, 1}));
}

TEST(FieldList, ViewPrintText) {
  Dictionary d;
  d.fields = testing::customer_fields();
  const std::string text = field_list_text("/data/CUST.str", "December 28, 2026 10:00", ViewLength::kShort, d, {0, 1});
  EXPECT_EQ(text,
            "\t\t\t/data/CUST.str\t\tDecember 28, 2026 10:00\n\n"
            "FIELD NAME DESCRIPTION     FIRST POS LENGTH DATA TYPE \n"
            "---------- --------------- --------- ------ --------- \n"
            "CUSTNO     Customer number 1         6      CH        \n"
            "BALANCE    Balance         7         4      IN        \n");
  const std::string medium = field_list_text("/p", "now", ViewLength::kMedium, d, {1});
  EXPECT_NE(medium.find("\tsemantics: NUM, RJ\n\n"), std::string::npos) << medium;
}

// view/print writes into the per-user 0700 folder and never follows a link
// planted under the file's name.
TEST(FieldList, ViewPrintWritesPrivately) {
  testing::ScratchDir dir;
  ::setenv("TMPDIR", dir.path().c_str(), 1);
  testing::RecordingBoxes boxes;
  std::string path;
  ASSERT_TRUE(view_print_field_list("CUST", "text\n", boxes, &path, false));
  EXPECT_EQ(testing::read_bytes(path), "text\n");
  EXPECT_EQ(path.rfind(dir.path(), 0), 0u) << path;
  struct stat st {};
  ASSERT_EQ(::stat(path.substr(0, path.rfind('/')).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  testing::write_bytes(dir.file("target"), "keep");
  ::unlink(path.c_str());
  ASSERT_EQ(::symlink(dir.file("target").c_str(), path.c_str()), 0);
  EXPECT_FALSE(view_print_field_list("CUST", "text\n", boxes, &path, false));
  EXPECT_EQ(testing::read_bytes(dir.file("target")), "keep");
  ASSERT_EQ(boxes.shown.size(), 1u);
  EXPECT_EQ(boxes.shown[0].rfind("Can't create ", 0), 0u);
  ::unsetenv("TMPDIR");
}

TEST(SortableList, ComparisonsAndClicks) {
  EXPECT_EQ(compare_cells(1, "abc", "ABC"), 0);
  EXPECT_NE(compare_cells(0, "abc", "ABC"), 0);
  EXPECT_LT(compare_cells(2, "9", "10"), 0);
  EXPECT_EQ(compare_cells(4, "b", "a"), 0);
  EXPECT_EQ(compare_cells(5, "1.5", "1.5"), 1);   // equal counts as greater
  EXPECT_LT(compare_cells(3, "2026-01-02", "2026-01-03 10:00"), 0);
  EXPECT_LT(compare_cells(3, "02-Jan-2026", "2026-01-03"), 0);
  EXPECT_EQ(compare_cells(3, "garbage", "2026-01-03"), 0);
  SortableList list;
  EXPECT_FALSE(list.set_column_types({1, 7}));
  EXPECT_EQ(list.column_type(0), 0);
  ASSERT_TRUE(list.set_column_types({1, 1, 2}));
  const std::vector<std::vector<std::string>> rows = {{"b", "Zed", "10"}, {"a", "alpha", "9"}, {"c", "Mid", "100"}};
  list.header_click(1);
  EXPECT_TRUE(list.ascending());
  EXPECT_EQ(list.sorted(rows), (std::vector<size_t>{1, 2, 0}));
  list.header_click(1);
  EXPECT_FALSE(list.ascending());
  EXPECT_EQ(list.sorted(rows), (std::vector<size_t>{0, 2, 1}));
  list.header_click(2);
  EXPECT_TRUE(list.ascending());
  EXPECT_EQ(list.sorted(rows), (std::vector<size_t>{1, 0, 2}));
  EXPECT_TRUE(list.sorted({}).empty());
}

TEST(SortableList, HeadingDrops) {
  EXPECT_EQ(column_under(-5, {10, 20}), 0);
  EXPECT_EQ(column_under(15, {10, 20}), 1);
  EXPECT_EQ(column_under(40, {10, 20}), 2);
  EXPECT_FALSE(drop_moves(1, 1));
  EXPECT_FALSE(drop_moves(1, 2));
  EXPECT_TRUE(drop_moves(1, 0));
  EXPECT_EQ(moved_order({0, 1, 2, 3}, 1, 2), (std::vector<int>{0, 1, 2, 3}));
  EXPECT_EQ(moved_order({0, 1, 2, 3}, 0, 4), (std::vector<int>{1, 2, 3, 0}));
  EXPECT_EQ(moved_order({0, 1, 2, 3}, 3, 0), (std::vector<int>{3, 0, 1, 2}));
}

}  // namespace
}  // namespace tv::ide
