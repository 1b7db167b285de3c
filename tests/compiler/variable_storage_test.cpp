// Variable storage: sizes by data type, initial values, array element blocks
// and the reset of a whole program's variables.
#include "compiler/variable_storage.h"

#include <gtest/gtest.h>

#include <cstring>

#include "test_support.h"

namespace tv::compiler {
namespace {

using testing::CompilerTest;

class VariableStorageTest : public CompilerTest {};

SYMBOL_REC* make(const char* name, int dtype, uint8_t kind, uint16_t dims = 0) {
  int32_t ref = 0;
  SYMBOL_REC* s = symbol$find_or_add(name, dtype, ref, false, false, kModeSource);
  s->storage_kind = kind;
  s->dimensions = dims;
  return s;
}

TEST_F(VariableStorageTest, ScalarStorageByType) {
  struct Case {
    const char* name;
    int dtype;
    size_t size;
  } cases[] = {{"D", kDynamic, sizeof(runtime::DESC_S)}, {"I%", kInteger, 4}, {"R", kReal, 16},
               {"S$", kString, sizeof(runtime::DESC_S)}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(kValueSize[c.dtype], c.size);
    SYMBOL_REC* s = make(c.name, c.dtype, kStorageScalar);
    alloc$variable(s);
    ASSERT_NE(s->value, kNoStorage);
    ASSERT_NE(s->value, nullptr);
    std::vector<unsigned char> zero(c.size, 0);
    if (c.dtype == kDynamic || c.dtype == kString) {
      auto* d = static_cast<runtime::DESC_S*>(s->value);  // an empty string
      EXPECT_EQ(d->length, 0);
      EXPECT_EQ(d->magic, runtime::kDescMagic);
      if (c.dtype == kDynamic) {
        EXPECT_EQ(static_cast<unsigned char*>(s->value)[kDynamicTypeOffset], kString);
      }
    } else {
      EXPECT_EQ(std::memcmp(s->value, zero.data(), c.size), 0);
    }
  }
}

TEST_F(VariableStorageTest, ReallocationReusesTheBlockAndResetsTheValue) {
  SYMBOL_REC* s = make("N%", kInteger, kStorageScalar);
  alloc$variable(s);
  void* block = s->value;
  *static_cast<int32_t*>(block) = 77;
  alloc$variable(s);
  EXPECT_EQ(s->value, block);
  EXPECT_EQ(*static_cast<int32_t*>(block), 0);
}

TEST_F(VariableStorageTest, KindsWithoutStorageAndBadKinds) {
  SYMBOL_REC* s = make("L", kReal, kStorageForBlock);
  alloc$variable(s);
  EXPECT_EQ(s->value, kNoStorage);
  s->storage_kind = 14;
  EXPECT_THROW(alloc$variable(s), std::logic_error);
  s->storage_kind = kStorageScalar;
  unsigned char v[16];
  EXPECT_THROW(value$init_by_type(4, v), std::logic_error);
}

TEST_F(VariableStorageTest, ArrayHeader) {
  SYMBOL_REC* s = make("A", kReal, kStorageArray, 3);
  s->array_attribute = 0x55;
  s->option_bits = 0x20;
  alloc$variable(s);
  auto* h = static_cast<ARRAY_HEADER*>(s->value);
  EXPECT_EQ(h->element_size, 16u);
  EXPECT_EQ(h->elements, kNoStorage);
  EXPECT_EQ(h->element_type, kReal);
  EXPECT_EQ(h->dimensions, 3);
  EXPECT_EQ(h->attribute, 0x55);
  EXPECT_EQ(h->flags, 0x03);
  EXPECT_EQ(h->desc_class, kDescClassArray);
}

TEST_F(VariableStorageTest, IntegerArrayGrowthKeepsValuesAndZeroesNewElements) {
  SYMBOL_REC* s = make("IA%", kInteger, kStorageArray, 1);
  alloc$variable(s);
  auto* h = static_cast<ARRAY_HEADER*>(s->value);
  h->element_bytes = 4 * 4;
  ASSERT_EQ(array$resize_strings(s, -1), 0);
  auto* v = static_cast<int32_t*>(h->elements);
  for (int i = 0; i < 4; ++i) v[i] = i + 1;
  ASSERT_EQ(array$resize_strings(s, 4 * 10), 0);
  v = static_cast<int32_t*>(h->elements);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(v[i], i + 1);
  for (int i = 4; i < 10; ++i) EXPECT_EQ(v[i], 0);
  variable$free_storage(s);
  EXPECT_EQ(h->elements, kNoStorage);
}

TEST_F(VariableStorageTest, StringArrayGrowthRepointsInlineTexts) {
  // A string layer that keeps short texts inside the descriptor.
  string_value_hooks().fix_inline = [](void* d) {
    auto* desc = static_cast<runtime::DESC_S*>(d);
    if (desc->state == runtime::kStateInline) desc->text = desc->inline_text;
  };
  SYMBOL_REC* s = make("SA$", kString, kStorageArray, 1);
  alloc$variable(s);
  auto* h = static_cast<ARRAY_HEADER*>(s->value);
  const size_t elem = h->element_size;
  h->element_bytes = elem * 2;
  array$resize_strings(s, -1);
  auto* d = static_cast<runtime::DESC_S*>(h->elements);
  std::strcpy(d[1].inline_text, "hi");
  d[1].text = d[1].inline_text;
  d[1].length = 2;
  d[1].state = runtime::kStateInline;
  array$resize_strings(s, static_cast<int64_t>(elem * 50));
  d = static_cast<runtime::DESC_S*>(h->elements);
  EXPECT_EQ(d[1].text, d[1].inline_text);
  EXPECT_STREQ(d[1].text, "hi");
  EXPECT_EQ(d[49].length, 0);
  string_value_hooks() = StringValueHooks{};
}

TEST_F(VariableStorageTest, FreeingReleasesABoundWindow) {
  static uint64_t released = 0;
  compiler_host().release_window = [](uint64_t w) { released = w; };
  SYMBOL_REC* s = make("W$", kString, kStorageScalar);
  alloc$variable(s);
  s->window = 42;
  variable$free_storage(s);
  EXPECT_EQ(released, 42u);
  EXPECT_EQ(s->window, 0u);
}

TEST_F(VariableStorageTest, ResetVariablesGivesInitialValuesAgain) {
  // Records move when the table grows: keep references, not pointers.
  const int32_t rref = make("R", kReal, kStorageScalar)->own_ref;
  const int32_t nref = make("N%", kInteger, kStorageScalar)->own_ref;
  SYMBOL_REC* r = symbol$record(rref);
  alloc$variable(r);
  std::memset(r->value, 0x11, 16);
  SYMBOL_REC* n = symbol$record(nref);
  alloc$variable(n);
  *static_cast<int32_t*>(n->value) = 5;
  program$reset_variables(current_program());
  r = symbol$record(rref);
  n = symbol$record(nref);
  unsigned char zero[16] = {};
  EXPECT_EQ(std::memcmp(r->value, zero, 16), 0);
  EXPECT_EQ(*static_cast<int32_t*>(n->value), 0);
}

}  // namespace
}  // namespace tv::compiler
