// Instruction emission, self-relative queues, the pending line and commits.
#include "compiler/pcode.h"

#include <gtest/gtest.h>

#include <cstring>

#include "test_support.h"

namespace tv::compiler {
namespace {

using testing::CompilerTest;
using testing::pending_instructions;
using testing::program_instructions;

class PcodeTest : public CompilerTest {};

// Invariant (1) of the queue over every element.
void check_links(QueueLinks* head) {
  char* h = reinterpret_cast<char*>(head);
  char* e = h;
  int guard = 0;
  do {
    auto* l = reinterpret_cast<QueueLinks*>(e);
    char* n = e + l->next;
    EXPECT_EQ(reinterpret_cast<QueueLinks*>(n)->prev, e - n);
    e = n;
  } while (e != h && ++guard < 10000 && reinterpret_cast<QueueLinks*>(h)->next != 0);
}

TEST_F(PcodeTest, QueueAppendInsertRemove) {
  QueueLinks head;
  QueueLinks a, b, c;
  EXPECT_TRUE(queue_empty(&head));
  queue_append(&head, &a);
  queue_append(&head, &c);
  queue_insert_before(&c, &b);
  check_links(&head);
  EXPECT_EQ(queue_first(&head), &a);
  EXPECT_EQ(queue_next(&head, &a), &b);
  EXPECT_EQ(queue_next(&head, &b), &c);
  EXPECT_EQ(queue_next(&head, &c), nullptr);
  queue_remove(&b);
  EXPECT_EQ(b.next, 0);
  EXPECT_EQ(b.prev, 0);
  check_links(&head);
  queue_remove(&a);
  queue_remove(&c);
  EXPECT_TRUE(queue_empty(&head));
  EXPECT_EQ(head.prev, 0);
}

TEST_F(PcodeTest, EmitCopiesTemplateAndMarksFirstOfStatement) {
  compile_position().line_ref = -1;
  compile_position().line_count = 4;
  pending_line().flags |= 1;
  PCODE_INSTR* expr = emit$opcode(37, 8);  // e.g. an expression instruction
  unsigned char* t = instruction_template();
  template_begin(t, 99);
  int32_t operand = 1234;
  std::memcpy(t + sizeof(PCODE_INSTR), &operand, 4);
  EXPECT_EQ(emit$instruction(t, t + sizeof(PCODE_INSTR) + 4), 1);
  auto list = pending_instructions();
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0], expr);
  EXPECT_EQ(list[0]->flags & kInstrFirstOfStatement, kInstrFirstOfStatement);
  EXPECT_EQ(list[1]->flags & kInstrFirstOfStatement, 0);
  EXPECT_EQ(list[1]->opcode, 99);
  EXPECT_EQ(list[1]->line_ref, -1);
  EXPECT_EQ(list[1]->line_count, 4);
  int32_t read = 0;
  std::memcpy(&read, list[1]->operands, 4);
  EXPECT_EQ(read, 1234);
  check_links(&pending_line().instructions);
}

TEST_F(PcodeTest, BareHeaderAndBadSizes) {
  PCODE_INSTR* i = emit$opcode(OP_NOP, 0);
  EXPECT_EQ(i->opcode, OP_NOP);
  unsigned char* t = instruction_template();
  EXPECT_THROW(emit$instruction(t, t - 1), std::logic_error);
  EXPECT_THROW(emit$opcode(OP_NOP, -1), std::logic_error);
}

TEST_F(PcodeTest, CommitMovesPendingCodeBeforeInsertionPoint) {
  PROGRAM_CTX& ctx = current_program();
  PCODE_INSTR* sentinel = static_cast<PCODE_INSTR*>(queue_first(&ctx.instructions));
  SOURCE_LINE* sentinel_src = static_cast<SOURCE_LINE*>(queue_first(&ctx.sources));
  SOURCE_LINE* src = source_line_new("PRINT 1", 7, 1, "main.tvsrc");
  queue_append(&pending_line().sources, src);
  emit$opcode(OP_NOP, 0);
  emit$opcode(OP_NOP, 4);
  insertion_points().instruction = sentinel;
  insertion_points().source = sentinel_src;
  compile_position().line_ref = 77;
  compile$commit_line(0);
  EXPECT_TRUE(queue_empty(&pending_line().instructions));
  EXPECT_TRUE(queue_empty(&pending_line().sources));
  auto list = program_instructions();
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[2], sentinel);
  EXPECT_EQ(queue_first(&ctx.sources), src);
  EXPECT_EQ(src->line_ref, 77);
  EXPECT_EQ(src->flags & kLineFailed, 0);
  check_links(&ctx.instructions);
  check_links(&ctx.sources);
}

TEST_F(PcodeTest, FailedCommitMarksSourceLines) {
  SOURCE_LINE* src = source_line_new("X", 1, 1, "m");
  queue_append(&pending_line().sources, src);
  compile$commit_line(6);
  EXPECT_EQ(src->flags & kLineFailed, kLineFailed);
}

TEST_F(PcodeTest, DiscardFreesEverythingPending) {
  emit$opcode(OP_NOP, 0);
  queue_append(&pending_line().sources, source_line_new("X", 1, 1, "m"));
  compile$discard_line();
  EXPECT_TRUE(queue_empty(&pending_line().instructions));
  EXPECT_TRUE(queue_empty(&pending_line().sources));
}

TEST_F(PcodeTest, PendingSaveAndRestore) {
  PCODE_INSTR* a = emit$opcode(OP_NOP, 0);
  PCODE_INSTR* b = emit$opcode(OP_NOP, 0);
  SavedPending saved = pending$save();
  EXPECT_TRUE(queue_empty(&pending_line().instructions));
  emit$opcode(OP_LABEL, 0);  // another compile in between
  pending$restore(saved);
  auto list = pending_instructions();
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0], a);
  EXPECT_EQ(list[1], b);
  check_links(&pending_line().instructions);
}

TEST_F(PcodeTest, IncludeRunFlagsOnCommit) {
  // Lines read from an include after main-file lines: the first of the run is
  // flagged "first", the rest "more".
  std::string path = testing::test_data("inc_a.tvinc");
  ASSERT_EQ(include$open(path, false), 0);
  commit$clear_include_run();
  SOURCE_LINE* first = source_line_new("A", 1, 1, "inc");
  SOURCE_LINE* second = source_line_new("B", 1, 2, "inc");
  queue_append(&pending_line().sources, first);
  compile$commit_line(0);
  queue_append(&pending_line().sources, second);
  compile$commit_line(0);
  EXPECT_EQ(first->flags & (kLineIncludeFirst | kLineIncludeMore), kLineIncludeFirst);
  EXPECT_EQ(second->flags & (kLineIncludeFirst | kLineIncludeMore), kLineIncludeMore);
  // Nested two deep: the first line of a new run carries both bits.
  ASSERT_EQ(include$open(testing::test_data("inc_b.tvinc"), false), 0);
  commit$clear_include_run();
  SOURCE_LINE* nested = source_line_new("C", 1, 1, "inc_b");
  queue_append(&pending_line().sources, nested);
  compile$commit_line(0);
  EXPECT_EQ(nested->flags & (kLineIncludeFirst | kLineIncludeMore), kLineIncludeFirst | kLineIncludeMore);
  // Back in the main file: no include bits.
  include$close_all();
  SOURCE_LINE* main_line = source_line_new("D", 1, 9, "main");
  queue_append(&pending_line().sources, main_line);
  compile$commit_line(0);
  EXPECT_EQ(main_line->flags & (kLineIncludeFirst | kLineIncludeMore), 0);
}

TEST_F(PcodeTest, DynamicSymbolTypeFollowsItsValue) {
  int32_t ref = 0;
  SYMBOL_REC* s = symbol$find_or_add("DYN", kDynamic, ref, false, false, kModeSource);
  EXPECT_EQ(symbol$data_type(ref), kString);  // no value yet
  s->storage_kind = kStorageScalar;
  alloc$variable(s);
  EXPECT_EQ(symbol$data_type(ref), kString);  // an empty string
  static_cast<unsigned char*>(symbol$record(ref)->value)[kDynamicTypeOffset] = kInteger;
  EXPECT_EQ(symbol$data_type(ref), kInteger);
}

}  // namespace
}  // namespace tv::compiler
