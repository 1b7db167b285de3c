// The EXTRACT handler against a recording structure layer: which structure
// slot the request names as its USING link.
#include "interp/record_handlers.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "compiler/record_operands.h"
#include "exec_fixture.h"
#include "interp/dispatch.h"

namespace tv::interp {
namespace {

using testing::ExecTest;
using testing::InstructionList;

ExtractRequest g_request;
int32_t g_slot = -1;

class RecordHandlers : public ExecTest {
 protected:
  void SetUp() override {
    ExecTest::SetUp();
    g_request = ExtractRequest{};
    g_slot = -1;
    record_hooks() = RecordHooks{};
    record_hooks().extract_start = [](int32_t slot, const ExtractRequest& r) {
      g_slot = slot;
      g_request = r;
      return 0;
    };
  }
  void TearDown() override {
    record_hooks() = RecordHooks{};
    ExecTest::TearDown();
  }
  // A table symbol open in the slot; its reference.
  int32_t table(const char* name, uint16_t slot) {
    int32_t ref = 0;
    compiler::SYMBOL_REC* s = compiler::symbol$find_or_add(name, 0, ref, false, false, compiler::kModeInternal);
    s->dimensions = slot;
    return ref;
  }
};

TEST_F(RecordHandlers, ExtractUsingNamesTheLinkedStructure) {
  const int32_t first = table("ORDERS", 7);  // the first name: reference 0
  ASSERT_EQ(first, 0);
  const int32_t cust = table("CUST", 5);
  const int32_t items = table("ITEMS", 9);
  struct Case {
    const char* what;
    int32_t using_table;
    uint8_t flags;
    int32_t linked_slot;
  } cases[] = {
      {"no USING clause", 0, 0, 0},
      {"USING the program's first name", first, compiler::kExtractUsing, 7},
      {"USING another table", items, compiler::kExtractUsing, 9},
      {"a positive reference without the flag (older code)", items, 0, 9},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    compiler::ExtractOperands o{};
    o.table = cust;
    o.field = o.field_part = o.key = o.upper = -1;
    o.expression = o.fields = o.set = o.unique_column = o.cache_size = -1;
    o.using_table = c.using_table;
    o.flags = c.flags;
    std::vector<uint8_t> bytes(sizeof o);
    std::memcpy(bytes.data(), &o, sizeof o);
    InstructionList list;
    list.add(122, bytes);
    list.add(0, {});
    pcode$current = list.link();
    pcode$extract();
    EXPECT_EQ(g_slot, 5);
    EXPECT_EQ(g_request.linked_slot, c.linked_slot);
  }
}

}  // namespace
}  // namespace tv::interp
