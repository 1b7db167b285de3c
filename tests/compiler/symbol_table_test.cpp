// Name tables, symbol qualification and lookup, labels and program contexts.
#include "compiler/symbol_table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "test_support.h"

namespace tv::compiler {
namespace {

using testing::CompilerTest;
using testing::captured;
using testing::start_line;

class SymbolTableTest : public CompilerTest {};

TEST_F(SymbolTableTest, InsertInAnyOrderKeepsIndexSorted) {
  std::vector<std::string> names = {"B", "A", "AB", "A$", "ZED", "a", "B1", "", "T@1", "AA"};
  names.erase(std::remove(names.begin(), names.end(), ""), names.end());
  unsigned seed = std::random_device{}();
  if (const char* s = std::getenv("TV_SEED")) seed = static_cast<unsigned>(std::stoul(s));
  std::printf("seed %u (replay with TV_SEED)\n", seed);
  std::mt19937 rng(seed);
  std::shuffle(names.begin(), names.end(), rng);
  NameTable table;
  for (const auto& n : names) {
    int32_t ref = 0, index = 0;
    EXPECT_EQ(symtab$insert(table, n, ref, index), 1);
    EXPECT_EQ(table.symbol(ref)->own_ref, ref);
    int32_t again = 0;
    EXPECT_EQ(symtab$insert(table, n, again, index), 0);
    EXPECT_EQ(again, ref);
  }
  ASSERT_EQ(table.count(), static_cast<int32_t>(names.size()));
  for (int i = 1; i < table.count(); ++i) {
    auto a = table.symbol(table.index[i - 1])->view();
    auto b = table.symbol(table.index[i])->view();
    EXPECT_LT(symtab$compare(a, b), 0) << a << " / " << b;
  }
  int32_t index = -1;
  EXPECT_EQ(symtab$search(table, "a", index), 1);
  EXPECT_EQ(symtab$search(table, "AAA", index), 0);  // case matters, "a" differs from "A"
}

TEST_F(SymbolTableTest, CompareOrdersPrefixFirstAndSignedBytes) {
  EXPECT_LT(symtab$compare("AB", "ABC"), 0);
  EXPECT_GT(symtab$compare("B", "ABC"), 0);
  EXPECT_EQ(symtab$compare("X", "X"), 0);
  EXPECT_LT(symtab$compare("\xC0", "A"), 0);  // bytes compare as signed chars
}

TEST_F(SymbolTableTest, NewSymbolFields) {
  int32_t ref = 0;
  SYMBOL_REC* s = symbol$find_or_add("COUNT%", kInteger, ref, false, false, kModeSource);
  EXPECT_EQ(s->view(), "COUNT%");
  EXPECT_EQ(s->dtype, kInteger);
  EXPECT_EQ(s->storage_kind, kStorageNone);
  EXPECT_EQ(s->value, kNoStorage);
  EXPECT_EQ(s->usage, kUsageMentioned);
  EXPECT_TRUE(s->name_flags & kNameSource);
  EXPECT_EQ(symbol$record(ref), s);
  int32_t ref2 = 0;
  symbol$find_or_add("COUNT%", kInteger, ref2, false, false, kModeSource);
  EXPECT_EQ(ref2, ref);
  SYMBOL_REC* internal = symbol$find_or_add("x@1", kReal, ref2, false, true, kModeInternal);
  EXPECT_FALSE(internal->name_flags & kNameSource);
  EXPECT_TRUE(internal->sym_flags & kSymMarked);
}

TEST_F(SymbolTableTest, Qualification) {
  struct Case {
    const char* routine;   // routine prefix (all names private)
    const char* priv;      // private routine with its private list
    const char* privlist;  // comma list
    const char* module;
    const char* cluster;
    const char* name;
    const char* stored;
  } cases[] = {
      {"", "", "", "", "", "X", "X"},
      {"R1", "", "", "", "", "X", "R1$X"},
      {"R1", "", "", "", "", "X$", "R1$X$"},        // a trailing "$" still qualifies
      {"R1", "", "", "", "", "A$B", "A$B"},         // an inner "$": qualified already
      {"R1", "", "", "", "", "LEN", "LEN"},         // built-in function names never
      {"R1", "", "", "", "", "C.X", "C.X"},
      {"R1", "", "", "", "", "MAIN$X", "X"},        // the main program's variable
      {"R1", "", "", "", "", "MAIN.X", "X"},
      {"", "P1", "Y", "", "", "Y", "P1$Y"},
      {"", "P1", "Y", "", "", "y", "P1$y"},         // the list compares without case
      {"", "P1", "Y", "", "", "Z", "Z"},
      {"", "", "", "", "CL", "COL", "CL->COL"},
      {"", "", "", "", "CL", "CL->COL", "CL->COL"},
      {"", "", "", "M", "", "X", "M.X"},
      {"", "", "", "M", "", "A.B", "A.B"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " routine=" + c.routine + " private=" + c.priv + " cluster=" + c.cluster);
    symbol$clear_routine_prefixes();
    symbol$set_routine_prefix(c.routine);
    symbol$set_private_prefix(c.priv);
    if (*c.privlist) symbol$add_private_name(c.privlist);
    symbol$set_module_prefix_text(c.module);
    symbol$set_cluster_prefix(c.cluster);
    int32_t ref = 0;
    SYMBOL_REC* s = symbol$find_or_add(c.name, kReal, ref, false, false, kModeSource);
    EXPECT_EQ(s->view(), c.stored);
    bool qualified = std::string(c.stored) != c.name && !*c.module && !*c.cluster &&
                     std::string(c.name).rfind("MAIN", 0) != 0;
    EXPECT_EQ((s->name_flags & kNameQualified) != 0, qualified);
  }
  symbol$clear_routine_prefixes();
  symbol$set_module_prefix_text("");
  symbol$set_cluster_prefix("");
}

TEST_F(SymbolTableTest, OverlongQualifiedNameIsReported) {
  symbol$set_routine_prefix(std::string(200, 'R'));
  int32_t ref = 0;
  SYMBOL_REC* s = symbol$find_or_add(std::string(100, 'N'), kReal, ref, false, false, kModeSource);
  EXPECT_EQ(s->name_length, 255);
  ASSERT_EQ(captured().size(), 1u);
  EXPECT_EQ(captured()[0].status, tv::status::NAMETOOLONG);
  EXPECT_EQ(compile$error_count(), 1);
  symbol$clear_routine_prefixes();
}

TEST_F(SymbolTableTest, InternalNamesAreNeverQualified) {
  symbol$set_routine_prefix("R");
  int32_t ref = 0;
  SYMBOL_REC* s = symbol$find_or_add("t@00000001", kReal, ref, false, false, kModeInternal);
  EXPECT_EQ(s->view(), "t@00000001");
}

TEST_F(SymbolTableTest, PrivateFlagAddsToTheList) {
  symbol$set_private_prefix("P");
  int32_t ref = 0;
  EXPECT_EQ(symbol$find_or_add("V", kReal, ref, true, false, kModeSource)->view(), "P$V");
  EXPECT_EQ(symbol$find_or_add("V", kReal, ref, false, false, kModeSource)->view(), "P$V");
  EXPECT_EQ(symbol$find_or_add("MAIN.V", kReal, ref, false, false, kModeSource)->view(), "V");
}

TEST_F(SymbolTableTest, TokenDataTypes) {
  struct Case {
    int cls;
    int dtype;
  } cases[] = {{TK_STRING, kString}, {TK_STRING_NAME, kString}, {TK_INT_LITERAL, kInteger},
               {TK_INT_NAME, kInteger}, {TK_QUERY_NAME, kInteger}, {TK_REAL_LITERAL, kReal},
               {TK_NUMBER, kReal}, {TK_NAME, kReal}, {TK_COMMA, kDynamic}, {TK_EOL, kDynamic}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cls);
    EXPECT_EQ(token$data_type(c.cls), c.dtype);
  }
  program$default_numeric_type() = kInteger;
  EXPECT_EQ(token$data_type(TK_NAME), kInteger);
  program$default_numeric_type() = kReal;
  EXPECT_THROW(token$data_type(40), std::logic_error);
}

TEST_F(SymbolTableTest, DeclareFromToken) {
  start_line("A$ B");
  int32_t ref = 0;
  int dtype = -1;
  ASSERT_EQ(symbol$declare_from_token(ref, dtype), 1);
  EXPECT_EQ(dtype, kString);
  SYMBOL_REC* s = symbol$record(ref);
  EXPECT_EQ(s->storage_kind, kStorageScalar);
  EXPECT_EQ(s->usage & (kUsageDeclaredScalar | kUsageDeclared | kUsageMentioned),
            kUsageDeclaredScalar | kUsageDeclared);
  EXPECT_NE(s->value, kNoStorage);
  EXPECT_EQ(current_token().view(), "B");  // the next token was read
  // An array name is not a scalar: refused.
  int32_t aref = 0;
  symbol$find_or_add("ARR", kReal, aref, false, false, kModeSource)->storage_kind = kStorageArray;
  start_line("ARR");
  EXPECT_EQ(symbol$declare_from_token(ref, dtype), 0);
  start_line("123");
  EXPECT_EQ(symbol$declare_from_token(ref, dtype), 0);
}

TEST_F(SymbolTableTest, DeclareNameTakesTypeFromLastCharacter) {
  struct Case {
    const char* name;
    int dtype;
  } cases[] = {{"S$", kString}, {"I%", kInteger}, {"Q?", kInteger}, {"R", kReal}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    int32_t ref = 0;
    int dtype = -1;
    ASSERT_EQ(symbol$declare_name(c.name, ref, dtype), 1);
    EXPECT_EQ(dtype, c.dtype);
    SYMBOL_REC* s = symbol$record(ref);
    EXPECT_EQ(s->usage & (kUsageDeclaredScalar | kUsageDeclared), kUsageDeclared);
  }
}

TEST_F(SymbolTableTest, LabelDefine) {
  struct Case {
    const char* token;
    bool ok;
    const char* name;
    int error;
  } cases[] = {
      {"42", true, "000042", 0},
      {"999999", true, "999999", 0},
      {"1000000", false, "", tv::status::INVLINENUM},
      {"HERE", true, "HERE", 0},
      {"\"x\"", false, "", tv::status::EXPLABEL},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.token);
    captured().clear();
    start_line(c.token);
    bool is_new = false;
    int32_t index = 0, ref = 0;
    int ok = label$define(is_new, index, ref);
    EXPECT_EQ(ok == 1, c.ok);
    if (c.ok) {
      EXPECT_TRUE(is_new);
      LABEL_REC* rec = current_program().labels.label(ref);
      EXPECT_EQ(rec->view(), c.name);
      EXPECT_EQ(rec->kind, kLabelUndefined);
    } else {
      ASSERT_EQ(captured().size(), 1u);
      EXPECT_EQ(captured()[0].status, c.error);
    }
  }
  symbol$set_module_prefix_text("MOD");
  start_line("INNER");
  bool is_new = false;
  int32_t index = 0, ref = 0;
  ASSERT_EQ(label$define(is_new, index, ref), 1);
  EXPECT_EQ(current_program().labels.label(ref)->view(), "MOD.INNER");
}

TEST_F(SymbolTableTest, ContextStartsWithTheSentinelLine) {
  PROGRAM_CTX& ctx = current_program();
  ASSERT_EQ(ctx.labels.count(), 1);
  LABEL_REC* sentinel = ctx.labels.label(ctx.labels.index[0]);
  EXPECT_EQ(sentinel->view(), "9999999");
  EXPECT_EQ(sentinel->kind, kLabelLine);
  ASSERT_NE(sentinel->code, nullptr);
  EXPECT_EQ(sentinel->code->opcode, OP_END);
  EXPECT_EQ(sentinel->code->flags & kInstrFirstOfStatement, kInstrFirstOfStatement);
  EXPECT_EQ(sentinel->source->flags & kLineSentinel, kLineSentinel);
  EXPECT_EQ(queue_first(&ctx.instructions), sentinel->code);
  EXPECT_EQ(ctx.flags & 1u, 1u);
}

TEST_F(SymbolTableTest, LineTextAndRoutineNames) {
  PROGRAM_CTX& ctx = current_program();
  int32_t ref = 0, index = 0;
  symtab$insert(ctx.labels, "000001", ref, index);
  PCODE_INSTR instr{};
  instr.line_ref = ref;
  instr.group_line_count = 3;
  EXPECT_EQ(routine$line_text(ctx, &instr), "MAIN.3");
  EXPECT_EQ(routine$name_of(&instr), "MAIN");
  symtab$insert(ctx.labels, "000120", ref, index);
  instr.line_ref = ref;
  instr.group_line_count = 0;
  EXPECT_EQ(routine$line_text(ctx, &instr), "120");
  instr.line_ref = -1;
  EXPECT_EQ(routine$line_text(ctx, &instr), "Immediate");
  instr.line_ref = 0;
  EXPECT_EQ(routine$line_text(ctx, &instr), "console");
  EXPECT_EQ(routine$line_text(ctx, nullptr), "Compiletime-errors");
  EXPECT_EQ(routine$name_of(nullptr), "Immediate");
}

TEST_F(SymbolTableTest, UnusedRoutinesAndListing) {
  PROGRAM_CTX& ctx = current_program();
  int32_t ref = 0, index = 0;
  symtab$insert(ctx.labels, "DO_IT", ref, index);
  symtab$insert(ctx.labels, "USED", ref, index);
  ctx.labels.label(ref)->use_count = 1;
  unused$list().clear();
  routine$collect_unused();
  ASSERT_EQ(unused$list().size(), 1u);  // line numbers and the sentinel are skipped
  EXPECT_EQ(unused$list()[0].name, "do_it");

  int32_t sref = 0;
  SYMBOL_REC* v = symbol$find_or_add("V", kReal, sref, false, false, kModeSource);
  v->storage_kind = kStorageScalar;
  v->usage = kUsageDeclared;
  symbol$find_or_add("W", kReal, sref, false, false, kModeSource);  // only mentioned
  std::string name;
  int dtype = -1;
  int32_t vi = 0;
  ASSERT_EQ(symtab$search(ctx.symbols, "V", vi), 1);
  EXPECT_EQ(symbol$entry_by_index(name, 1, dtype, vi), 1);
  EXPECT_EQ(name, "V");
  int32_t wi = 0;
  ASSERT_EQ(symtab$search(ctx.symbols, "W", wi), 1);
  EXPECT_EQ(symbol$entry_by_index(name, 1, dtype, wi), 0);
  EXPECT_EQ(symbol$entry_by_index(name, 1, dtype, ctx.symbols.count()), -1);
}

TEST_F(SymbolTableTest, ForBlocksAndSavedText) {
  NameTable& symbols = current_program().symbols;
  const int32_t before = symbols.count();
  void* block = symbol$new_for_block(64);
  ASSERT_NE(block, nullptr);
  // The block's name numbers every FOR block of the process ("for@00000",
  // "for@00001", ...), so look it up by its storage, not by a number.
  ASSERT_EQ(symbols.count(), before + 1);
  int found = 0;
  for (int32_t offset : symbols.index) {
    SYMBOL_REC* sym = symbols.symbol(offset);
    if (sym->storage_kind == kStorageForBlock && sym->value == block) {
      ++found;
      EXPECT_TRUE(sym->view().starts_with("for@")) << sym->view();
      EXPECT_EQ(sym->view().size(), 9u);
    }
  }
  EXPECT_EQ(found, 1);
  EXPECT_EQ(routine$save_text(std::string(511, 'x')), 0);
  EXPECT_EQ(routine$saved_text().size(), 511u);
  EXPECT_EQ(routine$save_text(std::string(512, 'x')), tv::status::BAD_ROUTINE_NAME);
}

TEST_F(SymbolTableTest, DeallocatingANonCurrentContextFails) {
  PROGRAM_CTX& first = current_program();
  program$new_ctx();
  EXPECT_THROW(deallocate$mcb(first), std::logic_error);
}

}  // namespace
}  // namespace tv::compiler
