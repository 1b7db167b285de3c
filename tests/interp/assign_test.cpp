// Assignment: target codes run by assign$value (plain stores, LSET/CSET/RSET,
// substring windows, fill strings, dynamic preparation), LET and simple_let.
#include "interp/assign.h"

#include <gtest/gtest.h>

#include <cstring>

#include "compiler/pcode_operands.h"
#include "exec_fixture.h"
#include "interp/dispatch.h"
#include "interp/resolved_stores.h"
#include "runtime/pool.h"
#include "runtime/status_codes.h"

namespace tv::interp {
namespace {

using numeric::REAL;
using testing::Bytes;
using testing::ExecTest;
using testing::InstructionList;

class Assign : public ExecTest {
 protected:
  int store(const Bytes& code, int32_t value_ref) {
    try {
      const uint8_t* end = assign$value(code.b.data(), symbol_value(value_ref));
      EXPECT_EQ(end, code.b.data() + code.b.size());
    } catch (const runtime::RunError& e) {
      status_text_ = e.text();
      return e.status();
    }
    return 0;
  }
  std::string status_text_;
};

TEST_F(Assign, PlainStoresByReference) {
  const int32_t i = int_var("I%", 0), f = real_var("F", {}), s = str_var("S$", "old");
  const int32_t vi = int_var("VI%", 7), vf = real_var("VF", {1, 5}), vs = str_var("VS$", "new");
  EXPECT_EQ(store(Bytes().u8(7).i32(i).u8(28), vi), 0);
  EXPECT_EQ(get_int(i), 7);
  EXPECT_EQ(store(Bytes().u8(8).i32(f).u8(28), vf), 0);
  EXPECT_EQ(get_real(f), (REAL{1, 5}));
  EXPECT_EQ(store(Bytes().u8(9).i32(s).u8(28), vs), 0);
  EXPECT_EQ(get_str(s), "new");
}

TEST_F(Assign, JustifiedStores) {
  struct Case {
    const char* what;
    uint8_t code;
    std::string target, value, want;
  } cases[] = {
      {"LSET pads right", 10, "xxxxx", "ab", "ab   "},
      {"RSET pads left", 12, "xxxxx", "ab", "   ab"},
      {"CSET centres", 11, "xxxxxx", "ab", "  ab  "},
      {"LSET keeps the left part", 10, "xxxxx", "abcdefg", "abcde"},
      {"RSET keeps the right part", 12, "xxxxx", "abcdefg", "cdefg"},
      {"an empty target stays empty", 10, "", "abc", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const int32_t t = str_var("T$", c.target), v = str_var("V$", c.value);
    const int64_t sid = desc(t)->SID;
    EXPECT_EQ(store(Bytes().u8(c.code).i32(t).u8(28), v), 0);
    EXPECT_EQ(get_str(t), c.want);
    if (!c.target.empty()) {
      EXPECT_NE(desc(t)->SID, sid);
    }
  }
  // A fill string given with the statement replaces the blank.
  const int32_t t = str_var("T$", "xxxxx"), v = str_var("V$", "ab"), fill = str_var("F$", "*");
  EXPECT_EQ(store(Bytes().u8(27).i32(fill).u8(10).i32(t).u8(28), v), 0);
  EXPECT_EQ(get_str(t), "ab***");
}

TEST_F(Assign, SubstringWindows) {
  struct Case {
    const char* what;
    std::string target;
    int32_t s, e;
    uint8_t code;
    std::string value, want;
  } cases[] = {
      {"positions 3 to 10 of five replace 3 to 5", "hello", 3, 10, 13, "XY", "heXY"},
      {"positions 2 to 3 replaced by a longer text", "hello", 2, 3, 13, "abc", "habclo"},
      {"LSET into 7 to 9 of five stores nothing", "hello", 7, 9, 14, "ab", "hello"},
      {"LSET into 2 to 4 pads", "hello", 2, 4, 14, "ab", "hab o"},
      {"RSET into 2 to 4 pads left", "hello", 2, 4, 16, "ab", "h abo"},
      {"a value as long as the field is copied", "hello", 2, 4, 15, "XYZ", "hXYZo"},
      {"LSET into 4 to 9 clipped to 4 to 5", "hello", 4, 9, 14, "abc", "helab"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const int32_t t = str_var("T$", c.target), v = str_var("V$", c.value);
    const int32_t s = int_var("S%", c.s), e = int_var("E%", c.e);
    EXPECT_EQ(store(Bytes().u8(20).i32(t).u8(21).i32(s).i32(e).u8(c.code).u8(28), v), 0);
    EXPECT_EQ(get_str(t), c.want);
  }
  // Two narrowings are relative to the window before them.
  const int32_t t = str_var("T$", "abcdefgh"), v = str_var("V$", "_");
  const int32_t s1 = int_var("S1%", 3), e1 = int_var("E1%", 6), s2 = int_var("S2%", 2), e2 = int_var("E2%", 2);
  EXPECT_EQ(store(Bytes().u8(20).i32(t).u8(21).i32(s1).i32(e1).u8(21).i32(s2).i32(e2).u8(13).u8(28), v), 0);
  EXPECT_EQ(get_str(t), "abc_efgh");
}

TEST_F(Assign, DynamicTargets) {
  const int32_t d = var("D", 0), vi = int_var("VI%", 12);
  EXPECT_EQ(store(Bytes().u8(17).i32(d).u8(1).u8(0).u8(7).i32(d).u8(28), vi), 0);
  EXPECT_EQ(dyn_type(d), 1);
  EXPECT_EQ(get_int(d), 12);
  EXPECT_EQ(store(Bytes().u8(18).i32(d).u8(1).u8(0).u8(28), vi), 0);
  EXPECT_EQ(store(Bytes().u8(18).i32(d).u8(2).u8(0).u8(28), vi), status::DYNDTPMISMATCH);
  // Code 19 stores by the current dynamic type.
  const int32_t s = str_var("S$", ""), vs = str_var("VS$", "txt");
  eval$dynamic_type = 3;
  EXPECT_EQ(store(Bytes().u8(19).i32(s).u8(28), vs), 0);
  EXPECT_EQ(get_str(s), "txt");
  // Code 0 into the current target (code 20 selected it).
  const int32_t s2 = str_var("S2$", "");
  EXPECT_EQ(store(Bytes().u8(20).i32(s2).u8(0).u8(28), vs), 0);
  EXPECT_EQ(get_str(s2), "txt");
}

TEST_F(Assign, ViewsCannotBeAssignedWhole) {
  const int32_t t = str_var("T$", "abc"), v = str_var("V$", "x");
  desc(t)->is_view = 1;
  EXPECT_EQ(store(Bytes().u8(9).i32(t).u8(28), v), status::BADATTR);
  EXPECT_EQ(status_text_, "T$ is a view; it can\x92t be assigned. Use LSET or OVERLAY().");
  desc(t)->is_view = 0;
  EXPECT_EQ(get_str(t), "abc");
}

TEST_F(Assign, UnbuiltTargetsRaise270) {
  const int32_t a = int_var("A%", 0);
  EXPECT_EQ(store(Bytes().u8(22).i32(a).u8(0).u8(28), a), status::NOTYETSUP);
}

class AssignInstructions : public ExecTest {
 protected:
  std::vector<uint8_t> simple_let(int32_t value, int32_t target, uint8_t constant) {
    compiler::SimpleLetOperands ops{value, target, constant, constant};
    std::vector<uint8_t> b(sizeof ops);
    std::memcpy(b.data(), &ops, sizeof ops);
    return b;
  }
  int step(compiler::PCODE_INSTR* instr, std::string* text = nullptr) {
    pcode$current = instr;
    try {
      pcode$dispatch();
    } catch (const runtime::RunError& e) {
      if (text != nullptr) *text = e.text();
      return e.status();
    }
    return 0;
  }
};

TEST_F(AssignInstructions, SimpleLetByType) {
  const int32_t i = int_var("I%", 0), vi = int_var("VI%", 9);
  const int32_t s = str_var("S$", "old"), vs = str_var("VS$", "a longer new text");
  const int32_t d = var("D", 0), vf = real_var("VF", {3, 0});
  InstructionList list;
  list.add(201, simple_let(vi, i, 0));
  list.add(201, simple_let(vs, s, 0));
  list.add(201, simple_let(77, i, 1));
  list.add(201, simple_let(vf, d, 0));
  list.add(0, {});
  list.link();
  for (size_t k = 0; k < 4; ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ(step(list.at(k)), 0);
    EXPECT_EQ(pcode$current, list.at(k + 1));
    if (k == 0) {
      EXPECT_EQ(get_int(i), 9);
    }
    if (k == 1) {
      EXPECT_EQ(get_str(s), "a longer new text");
    }
    if (k == 2) {
      EXPECT_EQ(get_int(i), 77);
    }
  }
  // A dynamic target takes the value's type with it.
  EXPECT_EQ(dyn_type(d), 2);
  EXPECT_EQ(get_real(d), (REAL{3, 0}));
  // The same SID copies nothing: the text stays the very same buffer.
  const char* before = desc(s)->text;
  EXPECT_EQ(step(list.at(1)), 0);
  EXPECT_EQ(desc(s)->text, before);
}

TEST_F(AssignInstructions, AKeptStoreFollowsItsVariablesAndNoOtherInstruction) {
  const int32_t v = int_var("V%", 0), t = int_var("T%", 1), w = int_var("W%", 0);
  const int32_t r = real_var("R", {0, 0}), q = real_var("Q", {2, 5000000000000000});
  InstructionList list;
  compiler::PCODE_INSTR* let = list.add(201, simple_let(t, v, 0));
  compiler::PCODE_INSTR* real_let = list.add(201, simple_let(q, r, 0));
  compiler::PCODE_INSTR* other = list.add(201, simple_let(v, w, 0));
  list.add(0, {});
  list.link();
  resolved$stores.clear();
  // The first run finds the addresses and keeps them; the second uses them.
  for (int32_t k : {1, 2}) {
    set_int(t, k);
    EXPECT_EQ(step(let), 0);
    EXPECT_EQ(get_int(v), k);
    EXPECT_EQ(step(real_let), 0);
    EXPECT_EQ(get_real(r), (REAL{2, 5000000000000000}));
  }
  EXPECT_EQ(resolved$stores.size(), 2u);
  // An instruction carrying another's slot number (as a copied header would)
  // still stores into its own target.
  std::memcpy(other->reserved, let->reserved, sizeof other->reserved);
  EXPECT_EQ(step(other), 0);
  EXPECT_EQ(get_int(w), 2);
  EXPECT_EQ(get_int(v), 2);
  // V%'s storage moves (as when a program's storage is released and given
  // again): the store goes to the new place, the old one stays as it was.
  compiler::SYMBOL_REC* rec = compiler::symbol$record(v);
  void* old_block = rec->value;
  int32_t moved = 0;
  rec->value = &moved;
  compiler::symbol$storage_changed();
  set_int(t, 3);
  EXPECT_EQ(step(let), 0);
  EXPECT_EQ(moved, 3);
  int32_t old_value;
  std::memcpy(&old_value, old_block, 4);
  EXPECT_EQ(old_value, 2);
  rec->value = old_block;
  compiler::symbol$storage_changed();
  // A watch set later sees the kept store too.
  static int watched;
  watched = 0;
  assign_hooks().watch_report = [](int32_t, int32_t) { ++watched; };
  EXPECT_EQ(step(let), 0);
  assign_hooks() = AssignHooks{};
  EXPECT_EQ(watched, 1);
  EXPECT_EQ(get_int(v), 3);
  resolved$stores.clear();
}

TEST_F(AssignInstructions, SimpleLetIntoAFunctionName) {
  int32_t f = 0;
  compiler::SYMBOL_REC* rec = compiler::symbol$find_or_add("FN", 1, f, false, false, compiler::kModeInternal);
  rec->value = compiler::kNoStorage;
  const int32_t v = int_var("V%", 1);
  InstructionList list;
  list.add(201, simple_let(v, f, 0));
  list.add(0, {});
  std::string text;
  EXPECT_EQ(step(list.link(), &text), status::EXPECTEDSIMPLEVAR);
  EXPECT_EQ(text, "FN is a function; it can't be assigned.");
  EXPECT_EQ(pcode$current, list.at(0));  // the failing instruction stays current
}

TEST_F(AssignInstructions, AStringStorePastTheMemoryLimitRaisesNomemoryWithTheName) {
  const int32_t s = str_var("BIG$", ""), v = str_var("V$", "text");
  InstructionList list;
  list.add(201, simple_let(v, s, 0));
  list.add(0, {});
  runtime::memlimit_setting.store(7'000'000);
  runtime::memory_limit_flag.store(1);
  std::string text;
  EXPECT_EQ(step(list.link(), &text), status::NOMEMORY);
  EXPECT_EQ(text, "MEMLIMIT of 7 MB exceeded when assigning into BIG$\n");
  EXPECT_EQ(get_str(s), "text");  // the store itself was done
  EXPECT_EQ(runtime::memlimit_setting.load(), 0);
}

TEST_F(AssignInstructions, LetRunsItsTargetCode) {
  const int32_t t = str_var("T$", "xxxxx"), v = str_var("V$", "ab");
  Bytes ops;
  ops.i32(v).u8(12).i32(t).u8(28);
  InstructionList list;
  list.add(91, ops.b);  // RSET
  list.add(0, {});
  EXPECT_EQ(step(list.link()), 0);
  EXPECT_EQ(get_str(t), "   ab");
  EXPECT_EQ(pcode$current, list.at(1));
}

}  // namespace
}  // namespace tv::interp
