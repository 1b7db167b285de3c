// The slot table of structures.
#include <gtest/gtest.h>

#include "runtime/status_codes.h"
#include "tables/structure_block.h"

namespace tv::tables {
namespace {

TEST(StructureSlots, AllocatesFromOneUpAndRefusesPastTheLast) {
  std::vector<int> slots;
  for (int i = 1; i <= kSlotMax; ++i) {
    int slot = 0;
    ASSERT_EQ(struct$alloc_slot(&slot), 0);
    ASSERT_EQ(slot, i);
    struct$block(slot)->structure_name = "S" + std::to_string(i);
    slots.push_back(slot);
  }
  int slot = 0;
  EXPECT_EQ(struct$alloc_slot(&slot), status::TOOMANYFILES);
  EXPECT_EQ(struct$name_in_use("S17"), status::ALREADYOPEN);
  EXPECT_EQ(struct$name_in_use("s17"), 0);  // names compare case-sensitively
  struct$free_slot(17);
  EXPECT_EQ(struct$name_in_use("S17"), 0);
  ASSERT_EQ(struct$alloc_slot(&slot), 0);
  EXPECT_EQ(slot, 17);
  for (int s : slots) struct$free_slot(s);
  EXPECT_EQ(struct$open_count(), 0);
}

TEST(StructureSlots, LookupAnswersByState) {
  StructureBlock* block = nullptr;
  EXPECT_EQ(struct$slot(0, &block), status::FILENOTOPEN);
  EXPECT_EQ(struct$slot(5, &block), status::FILENOTOPEN);
  EXPECT_EQ(struct$slot(999, &block), status::BUGCHECK);
  EXPECT_EQ(struct$slot(-1, &block), status::BUGCHECK);
  int slot = 0;
  ASSERT_EQ(struct$alloc_slot(&slot), 0);
  ASSERT_EQ(struct$slot(slot, &block), 0);
  EXPECT_EQ(block->channel, -1);
  struct$free_slot(slot);
  EXPECT_EQ(struct$block(slot), nullptr);
}

}  // namespace
}  // namespace tv::tables
