// Field lookup by name and number, structure identifiers, and the ASK TABLE
// answers over a structure block put into a slot by hand.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "runtime/status_codes.h"
#include "tables/field_request.h"
#include "tables/table_definition.h"

namespace tv::tables {
namespace {

void add_field(StructureBlock* b, const char* name, int type, int position, int length, int attributes = 0,
               int scale = 0) {
  auto f = std::make_unique<FieldDef>();
  std::strcpy(f->name, name);
  f->name_length = static_cast<uint8_t>(std::strlen(name));
  f->data_type = static_cast<uint8_t>(type);
  f->position = position;
  f->length = length;
  f->attributes = static_cast<uint8_t>(attributes);
  f->scale = static_cast<uint8_t>(scale);
  f->key_number = -1;
  f->read_level = 'N';
  f->write_level = 'W';
  f->value_class = field$value_class(*f);
  b->fields.push_back(std::move(f));
}

// A structure in a slot with three fields; freed at the end of the test.
class FieldRequestTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(struct$alloc_slot(&slot_), 0);
    block_ = struct$block(slot_);
    block_->structure_name = "CUST";
    block_->engine_type = kEngineKdx;
    block_->record_size = 20;
    block_->security_level = 'N';
    block_->read_level = block_->write_level = block_->update_level = block_->delete_level = 'N';
    add_field(block_, "NAME", kTypeCH, 0, 10, kAttrUc);
    add_field(block_, "AMOUNT", kTypeZN, 10, 4, kAttrNum | kAttrRj, 2);
    add_field(block_, "DAY", kTypeDS, 14, 6, kAttrDate);
    block_->fields[0]->key_number = 0;
    block_->fields[0]->key_flags = kKeyFlagIsKey;
    block_->fields[2]->date_order = 2;
    block_->key_field_count = 1;
  }
  void TearDown() override { struct$free_slot(slot_); }

  int slot_ = 0;
  StructureBlock* block_ = nullptr;
};

TEST_F(FieldRequestTest, FindsFieldsByName) {
  struct Case { std::string text; int expected; } cases[] = {
      {"AMOUNT", 2},      {"amount", 2},        {"Amount  ", 2},   {std::string("DAY\0\0", 5), 3},
      {"amount\t\n", 2},  {"CUST$AMOUNT", 2},   {"x$name", 1},     {"AMOUNT$", 0},
      {"AMOUNTS", 0},     {"", 0},              {std::string(300, 'A'), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    FieldDef* f = nullptr;
    const int st = struct$find_field(block_, c.text, &f);
    if (c.expected == 0) {
      EXPECT_EQ(st, status::BADFIELD);
    } else {
      ASSERT_EQ(st, 0);
      EXPECT_EQ(struct$field_number(block_, f), c.expected);
    }
  }
}

TEST_F(FieldRequestTest, ResolvesOperandsByClass) {
  struct Case { LanguageValue operand; int expected; } cases[] = {
      {LanguageValue{kClassInteger, 1, {}, {}}, 1},
      {LanguageValue{kClassInteger, 0, {}, {}}, -status::BADFIELD},
      {LanguageValue{kClassInteger, 4, {}, {}}, -status::BADFIELD},
      {LanguageValue{kClassReal, 0, {2, 5000000000000000}, {}}, 3},
      {LanguageValue{kClassReal, 0, {2, 4999999999999999}, {}}, 2},
      {LanguageValue{kClassString, 0, {}, "day"}, 3},
      {LanguageValue{7, 0, {}, {}}, -status::DYNDTPMISMATCH},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    FieldDef* f = nullptr;
    const int st = struct$resolve_field(block_, c.operand, 0, &f, nullptr);
    if (c.expected < 0) EXPECT_EQ(st, -c.expected);
    else EXPECT_EQ(st == 0 ? struct$field_number(block_, f) : -st, c.expected);
  }
}

TEST_F(FieldRequestTest, CacheFollowsTheNameAndTheDefinition) {
  FieldCache cache;
  FieldDef* f = nullptr;
  ASSERT_EQ(struct$resolve_field(block_, LanguageValue{kClassString, 0, {}, "AMOUNT"}, 77, &f, &cache), 0);
  EXPECT_EQ(cache.index, 2);
  // Same SID and stamp: the cached field, whatever the text says now.
  ASSERT_EQ(struct$resolve_field(block_, LanguageValue{kClassString, 0, {}, "NAME"}, 77, &f, &cache), 0);
  EXPECT_EQ(struct$field_number(block_, f), 2);
  // A new definition stamp makes it look again.
  block_->definition_stamp = 5;
  ASSERT_EQ(struct$resolve_field(block_, LanguageValue{kClassString, 0, {}, "NAME"}, 77, &f, &cache), 0);
  EXPECT_EQ(struct$field_number(block_, f), 1);
  // A failed lookup leaves nothing cached.
  EXPECT_EQ(struct$resolve_field(block_, LanguageValue{kClassString, 0, {}, "NOPE"}, 78, &f, &cache), status::BADFIELD);
  EXPECT_EQ(cache.index, 0);
}

TEST_F(FieldRequestTest, IdentifiersRoundTrip) {
  const std::string id = struct$encode_id(7);
  EXPECT_EQ(id, std::string("\x00\x6f\x22\x00\x07\x00\x00\x00", 8));  // 2256640, 7
  int slot = 0;
  EXPECT_EQ(struct$decode_id(id, &slot), 0);
  EXPECT_EQ(slot, 7);
  EXPECT_EQ(struct$decode_id("", &slot), status::FILENOTOPEN);
  EXPECT_EQ(struct$decode_id("12345678", &slot), status::STRIDCORRUPT);
  EXPECT_EQ(struct$decode_id(id.substr(0, 7), &slot), status::STRIDCORRUPT);
  EXPECT_EQ(struct$decode_id(struct$encode_id(999), &slot), status::STRIDCORRUPT);
  std::string out;
  ASSERT_EQ(struct$ask_attribute(&out, slot_, 3), 0);
  EXPECT_EQ(out, struct$encode_id(slot_));
  ASSERT_EQ(struct$ask_attribute(&out, 998, 3), 0);  // an empty slot: no identifier
  EXPECT_EQ(out, "");
}

TEST_F(FieldRequestTest, AsksOfTheStructure) {
  struct Case { int option; int32_t expected; } numbers[] = {{1, 3}, {2, 1}, {4, 20}, {6, 0}, {9, kEngineKdx}, {3, 0}};
  for (const Case& c : numbers) {
    SCOPED_TRACE(c.option);
    int32_t n = -1;
    ASSERT_EQ(struct$ask_channel(&n, c.option, slot_), 0);
    EXPECT_EQ(n, c.expected);
  }
  std::string text;
  ASSERT_EQ(struct$ask_attribute(&text, slot_, 17), 0);
  EXPECT_EQ(text, "SECURITY:N, READ:N, WRITE:N, UPDATE:N, DELETE:N");
  ASSERT_EQ(struct$ask_attribute(&text, slot_, 9), 0);
  EXPECT_EQ(text, "KDX");
  EXPECT_EQ(struct$ask_attribute(&text, slot_, 18), status::NOCURREC);
  block_->record_buffer.assign(20, 'r');
  block_->current_record_length = 12;
  block_->state_flags |= kStateCurrent;
  ASSERT_EQ(struct$ask_attribute(&text, slot_, 18), 0);
  EXPECT_EQ(text, std::string(12, 'r'));
  block_->write_level = 'A';
  EXPECT_EQ(struct$ask_attribute(&text, slot_, 18), status::NOACCESS);
  int32_t n = 0;
  EXPECT_EQ(struct$ask_channel(&n, 1, 998), status::FILENOTOPEN);
}

TEST_F(FieldRequestTest, AsksOfAField) {
  const LanguageValue amount{kClassString, 0, {}, "amount"};
  struct TextCase { int option; LanguageValue field; std::string expected; } texts[] = {
      {1, amount, "AMOUNT"},
      {3, amount, "ZN"},
      {4, amount, "NUM:2, RJ"},
      {4, LanguageValue{kClassInteger, 1, {}, {}}, "UC"},
      {4, LanguageValue{kClassInteger, 3, {}, {}}, "DATE:MDY"},
      {17, amount, "READ:N, WRITE:W"},
  };
  for (const TextCase& c : texts) {
    SCOPED_TRACE(c.option);
    std::string out;
    ASSERT_EQ(struct$ask_field_attribute(&out, c.option, slot_, c.field, 0, nullptr), 0);
    EXPECT_EQ(out, c.expected);
  }
  struct NumberCase { int option; LanguageValue field; int32_t expected; } numbers[] = {
      {0, amount, 2}, {10, amount, 11}, {11, amount, 4}, {12, amount, 0},
      {12, LanguageValue{kClassInteger, 1, {}, {}}, 1}, {19, LanguageValue{kClassInteger, 1, {}, {}}, 1},
      {0, LanguageValue{kClassString, 0, {}, "none"}, 0},
  };
  for (const NumberCase& c : numbers) {
    SCOPED_TRACE(c.option);
    int32_t out = -1;
    ASSERT_EQ(struct$ask_field_number(&out, c.option, slot_, c.field, 0, nullptr), 0);
    EXPECT_EQ(out, c.expected);
  }
  int32_t out = 0;
  EXPECT_EQ(struct$ask_field_number(&out, 11, slot_, LanguageValue{kClassString, 0, {}, "none"}, 0, nullptr),
            status::BADFIELD);
}

TEST(FieldAttributeText, ListsEveryAttribute) {
  FieldDef f;
  EXPECT_EQ(field$attribute_text(f), "NONE");
  f.attributes = kAttrNum | kAttrDate | kAttrRj | kAttrZf | kAttrZs | kAttrUc;
  f.scale = 3;
  f.date_order = 4;
  f.full_time_flag = 'S';
  EXPECT_EQ(field$attribute_text(f), "NUM:3, DATE:D-Y, RJ, ZF, ZS, UC, FULLTIME");
}

}  // namespace
}  // namespace tv::tables
