// Expression-tree records: zeroed new nodes, string literal room, the
// self-relative child lists, and freeing whole trees and parser stacks back
// to pool 4.
#include "compiler/expr_tree.h"

#include <gtest/gtest.h>

#include <vector>

#include "compiler/expr_parser.h"
#include "runtime/pool.h"
#include "test_support.h"

namespace tv::compiler {
namespace {

// Allocated blocks in the newest extent of pool 4.
int allocated_tree_blocks() {
  using runtime::BoundaryTag;
  runtime::PCB& pcb = runtime::pool_control_block(4);
  int count = 0;
  for (BoundaryTag* tag = pcb.extent_head; tag != nullptr && tag->own_state != runtime::kExtentEdge;
       tag = reinterpret_cast<BoundaryTag*>(reinterpret_cast<char*>(tag) + tag->own_size)) {
    if (tag->own_size <= 0) break;
    if (tag->own_state == runtime::kBlockAllocated) ++count;
  }
  return count;
}

class ExprTreeTest : public testing::CompilerTest {
 protected:
  void SetUp() override {
    CompilerTest::SetUp();
    ASSERT_EQ(runtime::pool$init(4, runtime::kPoolExtentUnit), 0);
  }
  EXPR_NODE* leaf(int32_t value) {
    EXPR_NODE* n = expr$new_node(0);
    n->gives = 1;
    n->set_od_int(value);
    return n;
  }
  static std::vector<int32_t> values(ExprListHead* head) {
    std::vector<int32_t> out;
    for (EXPR_NODE* n = expr_list_first(head); n != nullptr; n = expr_list_next(head, n)) out.push_back(n->od_int());
    return out;
  }
};

TEST_F(ExprTreeTest, NewNodeIsZeroed) {
  EXPR_NODE* n = expr$new_node(0);
  EXPECT_EQ(n->optype, kExprLiteral);
  EXPECT_EQ(n->gives, 0);
  EXPECT_EQ(n->flags, 0);
  EXPECT_EQ(n->next, 0);
  EXPECT_EQ(n->prev, 0);
  EXPECT_TRUE(expr_list_empty(&n->children));
  EXPECT_EQ(expr_child_count(n), 0);
  expr$free_tree(n);
  EXPECT_EQ(allocated_tree_blocks(), 0);
}

TEST_F(ExprTreeTest, EmptyStringLiteralStillHasItsNul) {
  testing::start_line("\"\"");
  EXPR_NODE* n = expr$parse(current_token(), kParseNormal);
  ASSERT_NE(n, nullptr);
  EXPECT_EQ(n->od_int(), 0);
  EXPECT_EQ(n->text()[0], '\0');
  expr$free_tree(n);
}

TEST_F(ExprTreeTest, ListOperationsKeepOrder) {
  EXPR_NODE* parent = expr$new_node(0);
  ExprListHead* h = &parent->children;
  expr_list_append(h, leaf(2));
  expr_list_insert_head(h, leaf(1));
  expr_list_append(h, leaf(3));
  expr_list_insert_head(h, leaf(0));
  EXPECT_EQ(values(h), (std::vector<int32_t>{0, 1, 2, 3}));
  EXPECT_EQ(expr_list_last(h)->od_int(), 3);
  EXPR_NODE* first = expr_list_remove_first(h);
  EXPR_NODE* last = expr_list_remove_last(h);
  EXPECT_EQ(first->od_int(), 0);
  EXPECT_EQ(last->od_int(), 3);
  EXPECT_EQ(first->next, 0);
  EXPECT_EQ(last->prev, 0);
  EXPECT_EQ(values(h), (std::vector<int32_t>{1, 2}));
  expr$free_tree(first);
  expr$free_tree(last);
  EXPR_NODE* a = expr_list_remove_last(h);
  EXPR_NODE* b = expr_list_remove_last(h);
  EXPECT_EQ(a->od_int(), 2);
  EXPECT_EQ(b->od_int(), 1);
  EXPECT_TRUE(expr_list_empty(h));
  EXPECT_EQ(h->last, 0);
  EXPECT_EQ(expr_list_remove_first(h), nullptr);
  expr$free_tree(a);
  expr$free_tree(b);
  expr$free_tree(parent);
  EXPECT_EQ(allocated_tree_blocks(), 0);
}

// A node freed while still in a list is taken out first; its siblings and
// the list stay sound, whatever its place.
TEST_F(ExprTreeTest, FreeingAListedNodeLeavesItsSiblings) {
  for (int victim = 0; victim < 3; ++victim) {
    SCOPED_TRACE(victim);
    EXPR_NODE* parent = expr$new_node(0);
    std::vector<EXPR_NODE*> kids;
    for (int i = 0; i < 3; ++i) {
      kids.push_back(leaf(i));
      expr_list_append(&parent->children, kids.back());
    }
    expr_list_append(&kids[victim]->children, leaf(9));
    expr$free_tree(kids[victim]);
    std::vector<int32_t> expected;
    for (int i = 0; i < 3; ++i)
      if (i != victim) expected.push_back(i);
    EXPECT_EQ(values(&parent->children), expected);
    expr$free_tree(parent);
    EXPECT_EQ(allocated_tree_blocks(), 0);
  }
  EXPR_NODE* parent = expr$new_node(0);
  EXPR_NODE* only = leaf(5);
  expr_list_append(&parent->children, only);
  expr$free_tree(only);
  EXPECT_TRUE(expr_list_empty(&parent->children));
  expr$free_tree(parent);
}

TEST_F(ExprTreeTest, FreeingARootReturnsEveryNode) {
  testing::start_line("F(A + B * (C - D), G$(1:2), -X^2)");
  EXPR_NODE* root = expr$parse(current_token(), kParseNormal);
  ASSERT_NE(root, nullptr);
  EXPECT_GT(allocated_tree_blocks(), 10);
  expr$free_tree(root);
  EXPECT_EQ(allocated_tree_blocks(), 0);
}

TEST_F(ExprTreeTest, FreeingAStackHeadReleasesItsOperands) {
  EXPR_NODE* stack = expr$new_node(0);
  for (int i = 0; i < 3; ++i) {
    EXPR_NODE* op = leaf(i);
    expr_list_append(&op->children, leaf(10 + i));
    expr_list_insert_head(&stack->children, op);
  }
  EXPECT_EQ(allocated_tree_blocks(), 7);
  expr$free_tree(stack);
  EXPECT_EQ(allocated_tree_blocks(), 0);
}

// A failed parse frees everything it made.
TEST_F(ExprTreeTest, FailedParseLeavesNothingBehind) {
  const char* lines[] = {"A + (B * C", "F(1, 2, X$(3", "(A+B)(1)", "_NOSUCH + 1"};
  for (const char* line : lines) {
    SCOPED_TRACE(line);
    testing::start_line(line);
    EXPECT_EQ(expr$parse(current_token(), kParseNormal), nullptr);
    EXPECT_EQ(allocated_tree_blocks(), 0);
  }
}

TEST(ExprDump, OperatorTexts) {
  EXPECT_STREQ(expr_operator_text(kOpAdd), "+");
  EXPECT_STREQ(expr_operator_text(kOpRealToInt), "r2i");
  EXPECT_STREQ(expr_operator_text(23), "?op");
}

}  // namespace
}  // namespace tv::compiler
