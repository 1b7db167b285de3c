// PRINT instructions run by the interpreter's handlers and written through
// the real channel layer: zones after commas, nothing after semicolons, TAB,
// line ends and the number layout, on a text file and on headless stdout.
#include "interp/print_handlers.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "../interp/exec_fixture.h"
#include "channel_test_support.h"
#include "compiler/pcode_operands.h"
#include "interp/dispatch.h"

namespace tv::channels {
namespace {

using interp::testing::Bytes;
using interp::testing::InstructionList;
using numeric::REAL;

// The channel fixture plus a program context for the printed variables.
class PrintThroughChannels : public ChannelTest {
 protected:
  void SetUp() override {
    ChannelTest::SetUp();
    compiler::program$ctx_table_new();
  }
  void TearDown() override {
    compiler::program$ctx_table_free();
    ChannelTest::TearDown();
  }
  int32_t var(const std::string& name, int dtype) {
    int32_t ref = 0;
    compiler::SYMBOL_REC* s = compiler::symbol$find_or_add(name, dtype, ref, false, false, compiler::kModeInternal);
    s->storage_kind = compiler::kStorageScalar;
    compiler::alloc$variable(s);
    return ref;
  }
  int32_t int_var(const std::string& name, int32_t v) {
    const int32_t r = var(name, 1);
    std::memcpy(interp::symbol_value(r), &v, 4);
    return r;
  }
  int32_t real_var(const std::string& name, REAL v) {
    const int32_t r = var(name, 2);
    std::memcpy(interp::symbol_value(r), &v, 16);
    return r;
  }
  int32_t str_var(const std::string& name, const std::string& v) {
    const int32_t r = var(name, 3);
    EXPECT_EQ(runtime::str$copy_text(static_cast<runtime::DESC_S*>(interp::symbol_value(r)), int32_t(v.size()),
                                     v.data()),
              0);
    return r;
  }
  static std::vector<uint8_t> start(int32_t ch) {
    compiler::StartPrintOperands o{{ch, -1, -1}, 0, -1, -1, 0};
    std::vector<uint8_t> b(sizeof o);
    std::memcpy(b.data(), &o, sizeof o);
    return b;
  }
  static std::vector<uint8_t> item(int32_t value, uint8_t dtype, uint8_t end, int32_t ch) {
    compiler::PrintItemOperands o{end, value, dtype, {ch, -1, -1}};
    std::vector<uint8_t> b(sizeof o);
    std::memcpy(b.data(), &o, sizeof o);
    return b;
  }
  static void run(InstructionList& list) {
    list.add(0, {});
    interp::pcode$current = list.link();
    while (interp::pcode$current->opcode != 0) interp::pcode$dispatch();
  }
};

TEST_F(PrintThroughChannels, ZonesSemicolonsAndNumbersOnAFile) {
  const std::string path = temp_path("print.txt");
  OpenRequest r;
  r.mode = 2;
  ASSERT_EQ(channel$open_user(1, path, r), 0);
  ChannelBlock* b = runtime::valid_lun(UserChannelMap[1]);
  b->margin = 80;
  b->zone = 10;
  const int32_t ch = int_var("CH%", 1);
  const int32_t seven = int_var("Q%", 3), minus = int_var("M%", -3), third = real_var("T", {0, 6666666666666666});
  const int32_t a = str_var("A$", "a"), bb = str_var("B$", "b");
  InstructionList list;
  list.add(32, start(ch));
  list.add(33, item(seven, 1, 1, ch));   // PRINT #1, 7%/2%, -7%/2%; 2/3
  list.add(33, item(minus, 1, 0, ch));
  list.add(33, item(third, 2, 2, ch));
  list.add(32, start(ch));
  list.add(33, item(a, 3, 0, ch));       // PRINT #1, "a"; "b"
  list.add(33, item(bb, 3, 2, ch));
  list.add(32, start(ch));
  list.add(33, item(-1, 4, 2, ch));      // PRINT #1
  run(list);
  ASSERT_EQ(lun$tab(UserChannelMap[1], 5), 0);  // TAB(5) then an item
  InstructionList tail;
  tail.add(32, start(ch));
  tail.add(33, item(a, 3, 2, ch));
  run(tail);
  ASSERT_EQ(lun$close(&UserChannelMap[1], true), 0);
  std::ifstream in(path, std::ios::binary);
  std::stringstream all;
  all << in.rdbuf();
  // (The file layer ends the last line when more output follows.)
  EXPECT_EQ(all.str(), " 3        -3  .6666666666666666 \r\nab\r\n\r\n    a");
}

class PrintHeadless : public PrintThroughChannels {
 protected:
  void SetUp() override {
    headless_ = true;
    PrintThroughChannels::SetUp();
  }
};

TEST_F(PrintHeadless, ItemsReachStandardOutput) {
  const int32_t zero = int_var("Z%", 0), x = int_var("X%", 5), s = str_var("S$", "Hello");
  ::testing::internal::CaptureStdout();
  InstructionList list;
  list.add(32, start(-1));
  list.add(33, item(s, 3, 1, -1));
  list.add(33, item(x, 1, 2, -1));
  list.add(32, start(zero));
  list.add(33, item(x, 1, 0, zero));
  list.add(33, item(-1, 4, 2, zero));
  run(list);
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(out, "Hello" + std::string(15, ' ') + " 5 \n 5 \n");
}

}  // namespace
}  // namespace tv::channels
