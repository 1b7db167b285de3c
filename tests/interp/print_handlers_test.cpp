// PRINT handlers against a recording channel layer: item layout by type,
// end modes, up to three channels, failures, FORMAT checking, %z layouts and
// USING masks.
#include "interp/print_handlers.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "compiler/pcode_operands.h"
#include "exec_fixture.h"
#include "interp/dispatch.h"
#include "runtime/status_codes.h"

namespace tv::interp {
namespace {

using numeric::REAL;
using testing::ExecTest;
using testing::InstructionList;

struct Written {
  int32_t channel;
  std::string text;
  int mode;
  bool operator==(const Written&) const = default;
};
std::vector<Written> g_written;
int32_t g_failing_channel = -100;
std::string g_format;

std::ostream& operator<<(std::ostream& os, const Written& w) {
  return os << "#" << w.channel << " [" << w.text << "] mode " << w.mode;
}

class PrintHandlers : public ExecTest {
 protected:
  void SetUp() override {
    ExecTest::SetUp();
    g_written.clear();
    g_failing_channel = -100;
    g_format.clear();
    print_hooks() = PrintHooks{};
    print_hooks().print_text = [](int32_t ch, const runtime::DESC_S* d, int mode) {
      if (ch == g_failing_channel) return int(status::NOTCHANNEL0);
      int32_t n = 0;
      char* p = nullptr;
      runtime::str$text(const_cast<runtime::DESC_S*>(d), &n, &p);
      g_written.push_back({ch, std::string(p != nullptr ? p : "", size_t(n)), mode});
      return 0;
    };
    print_hooks().print_format = [](int32_t) { return std::string_view(g_format); };
  }
  void TearDown() override {
    print_hooks() = PrintHooks{};
    ExecTest::TearDown();
  }
  static std::vector<uint8_t> start(int32_t ch1 = -1, int32_t ch2 = -1, int32_t using_mask = -1) {
    compiler::StartPrintOperands o{{ch1, ch2, -1}, 0, using_mask, -1, 0};
    std::vector<uint8_t> b(sizeof o);
    std::memcpy(b.data(), &o, sizeof o);
    return b;
  }
  static std::vector<uint8_t> item(int32_t value, uint8_t dtype, uint8_t end, int32_t ch1 = -1, int32_t ch2 = -1) {
    compiler::PrintItemOperands o{end, value, dtype, {ch1, ch2, -1}};
    std::vector<uint8_t> b(sizeof o);
    std::memcpy(b.data(), &o, sizeof o);
    return b;
  }
  // Runs the list from its first instruction up to the closing imm$end;
  // the status raised, or 0.
  static int run_list(InstructionList& list) {
    list.add(0, {});
    pcode$current = list.link();
    try {
      while (pcode$current->opcode != 0) pcode$dispatch();
    } catch (const runtime::RunError& e) {
      return e.status();
    }
    return 0;
  }
};

TEST_F(PrintHandlers, NumberLayout) {
  struct Case {
    const char* what;
    int dtype;
    int32_t i;
    REAL r;
    const char* want;
  } cases[] = {
      {"7 / 2", 1, 3, {}, " 3 "},
      {"-7 / 2", 1, -3, {}, "-3 "},
      {"123", 1, 123, {}, " 123 "},
      {"most negative", 1, INT_MIN, {}, "-2147483648 "},
      {"2 / 3", 2, 0, {0, 6666666666666666}, " .6666666666666666 "},
      {"-1.5", 2, 0, {-1, -5000000000000000}, "-1.5 "},
      {"zero", 2, 0, {0, 0}, " 0 "},
      {"a whole REAL", 2, 0, {42, 0}, " 42 "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    g_written.clear();
    const int32_t v = c.dtype == 1 ? int_var("V%", c.i) : real_var("V", c.r);
    InstructionList list;
    list.add(32, start());
    list.add(33, item(v, uint8_t(c.dtype), 2));
    EXPECT_EQ(run_list(list), 0);
    ASSERT_EQ(g_written.size(), 1u);
    EXPECT_EQ(g_written[0], (Written{0, c.want, 2}));
  }
}

TEST_F(PrintHandlers, SeparatorsAndBarePrint) {
  const int32_t a = str_var("A$", "x"), n = int_var("N%", 1);
  InstructionList list;
  list.add(32, start());
  list.add(33, item(a, 3, 0));   // A$;
  list.add(33, item(n, 1, 1));   // N%,
  list.add(33, item(-1, 4, 2));  // end of statement without an item
  list.add(32, start());
  list.add(33, item(-1, 4, 2));  // PRINT alone
  EXPECT_EQ(run_list(list), 0);
  const std::vector<Written> want = {{0, "x", 0}, {0, " 1 ", 1}, {0, "", 2}, {0, "", 2}};
  EXPECT_EQ(g_written, want);
}

TEST_F(PrintHandlers, TwoChannelsAndAFailureOnTheFirst) {
  const int32_t x = int_var("X%", 5), c1 = int_var("C1%", 1), c2 = int_var("C2%", 2);
  {
    InstructionList list;
    list.add(32, start(c1, c2));
    list.add(33, item(x, 1, 2, c1, c2));
    EXPECT_EQ(run_list(list), 0);
    const std::vector<Written> want = {{1, " 5 ", 2}, {2, " 5 ", 2}};
    EXPECT_EQ(g_written, want);
  }
  g_written.clear();
  g_failing_channel = 1;
  InstructionList list;
  list.add(32, start(c1, c2));
  list.add(33, item(x, 1, 2, c1, c2));
  EXPECT_EQ(run_list(list), status::NOTCHANNEL0);
  EXPECT_TRUE(g_written.empty());
  EXPECT_EQ(pcode$current->opcode, 33);  // the failing item stays current
}

TEST_F(PrintHandlers, DynamicItemsTakeTheirCurrentType) {
  const int32_t d = dyn_int("D", 9);
  InstructionList list;
  list.add(32, start());
  list.add(33, item(d, 0, 2));
  EXPECT_EQ(run_list(list), 0);
  ASSERT_EQ(g_written.size(), 1u);
  EXPECT_EQ(g_written[0].text, " 9 ");
  desc(d)->dynamic_type = 0;  // never assigned
  InstructionList again;
  again.add(32, start());
  again.add(33, item(d, 0, 2));
  EXPECT_EQ(run_list(again), status::DYNVARUNDEF);
}

TEST(PrintFormat, OnlyOneConversionOfTheRightKindReachesPrintf) {
  struct Case {
    const char* format;
    int dtype;
    bool ok;
  } cases[] = {
      {"%5d", 1, true},       {"[%-8x]", 1, true},  {"%%%d%%", 1, true}, {"%.2f", 2, true},
      {"%10.3e", 2, true},    {"%-20s", 3, true},   {"%n", 1, false},    {"%d%n", 1, false},
      {"%*d", 1, false},      {"%.*f", 2, false},   {"%d %d", 1, false}, {"%ld", 1, false},
      {"%s", 1, false},       {"%d", 3, false},     {"text", 1, false},  {"%", 1, false},
      {"%99999999d", 1, false}, {"%f", 1, false},   {"%c", 1, true},     {"%lld", 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format);
    EXPECT_EQ(print_format_ok(c.format, c.dtype), c.ok);
  }
}

TEST_F(PrintHandlers, DeclaredFormats) {
  struct Case {
    const char* format;
    int dtype;
    const char* want;  // null: 272
  } cases[] = {
      {"%05d", 1, "00042"},
      {"[%6.2f]", 2, "[  2.50]"},
      {"<%s>", 3, "<abc>"},
      {"%z(@@@) @@@-@@@@", 3, "(012) 345-6789"},
      {"%z@@@@@", 3, "ab   "},
      {"%n", 1, nullptr},
      {"%s", 1, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format);
    g_written.clear();
    g_format = c.format;
    int32_t v;
    if (c.dtype == 1) v = int_var("V%", 42);
    else if (c.dtype == 2) v = real_var("V", {2, 5000000000000000});
    else v = str_var("V$", std::string(c.format).find('(') != std::string::npos ? "0123456789"
                           : std::string(c.format)[1] == 'z'                  ? "ab"
                                                                              : "abc");
    InstructionList list;
    list.add(32, start());
    list.add(33, item(v, uint8_t(c.dtype), 2));
    const int st = run_list(list);
    if (c.want == nullptr) {
      EXPECT_EQ(st, status::SPRINTF_FORMAT);
      EXPECT_TRUE(g_written.empty());
    } else {
      EXPECT_EQ(st, 0);
      ASSERT_EQ(g_written.size(), 1u);
      EXPECT_EQ(g_written[0].text, c.want);
    }
  }
  g_format = "%z@";
  const int32_t big = str_var("BIG$", std::string(16385, '1'));
  InstructionList list;
  list.add(32, start());
  list.add(33, item(big, 3, 2));
  EXPECT_EQ(run_list(list), status::SPRINTF_FORMAT);
}

TEST_F(PrintHandlers, TheBuiltinPrintfCoreTakesFormatsThatPassTheLanguageRule) {
  static std::string seen;
  seen.clear();
  print_hooks().format_value = [](std::string_view f, int, const void*, std::string& out) {
    seen = std::string(f);
    out = "core";
    return 4;
  };
  const int32_t v = int_var("V%", 5);
  for (const char* f : {"%8b", "%ld", "%n"}) {
    SCOPED_TRACE(f);
    g_written.clear();
    seen.clear();
    g_format = f;
    InstructionList list;
    list.add(32, start());
    list.add(33, item(v, 1, 2));
    const bool ok = std::string(f) != "%n";
    EXPECT_EQ(run_list(list), ok ? 0 : int(status::SPRINTF_FORMAT));
    EXPECT_EQ(seen, ok ? f : "");  // %n never reaches the core
    if (ok) {
      ASSERT_EQ(g_written.size(), 1u);
      EXPECT_EQ(g_written[0].text, "core");
    }
  }
}

TEST_F(PrintHandlers, UsingMaskRepeatsOnANewLineAndTheSecondChannelGetsNoZone) {
  // A fake mask of two elements: element i writes "<i:value>".
  print_hooks().mask_lookup = [](runtime::DESC_S*, void** mask, int32_t* n) {
    static int token;
    *mask = &token;
    *n = 2;
    return 0;
  };
  print_hooks().mask_format = [](void*, int32_t element, int dtype, const void* value, runtime::DESC_S* out) {
    REAL r;
    std::memcpy(&r, value, sizeof r);
    const std::string s = "<" + std::to_string(element) + ":" + std::to_string(r.whole) + ">";
    EXPECT_EQ(dtype, 2);
    return runtime::str$copy_text(out, int32_t(s.size()), s.data()) == 0 ? 1 : 0;
  };
  const int32_t mask = str_var("M$", "##.## ##"), c2 = int_var("C2%", 2);
  const int32_t a = int_var("A%", 1), b = real_var("B", {2, 0}), c = int_var("C%", 3);
  InstructionList list;
  list.add(32, start(-1, c2, mask));
  list.add(33, item(a, 1, 1, -1, c2));
  list.add(33, item(b, 2, 0, -1, c2));
  list.add(33, item(c, 1, 2, -1, c2));
  EXPECT_EQ(run_list(list), 0);
  const std::vector<Written> want = {{0, "<0:1>", 1}, {2, "<0:1>", 0}, {0, "<1:2>", 0}, {2, "<1:2>", 0},
                                     {0, "", 2},      {0, "<0:3>", 2}, {2, "<0:3>", 2}};
  EXPECT_EQ(g_written, want);
  // A mask text the mask layer refuses is 336.
  print_hooks().mask_lookup = [](runtime::DESC_S*, void**, int32_t*) { return int(status::BADFORMAT); };
  InstructionList bad;
  bad.add(32, start(-1, -1, mask));
  EXPECT_EQ(run_list(bad), status::BADFORMAT);
}

}  // namespace
}  // namespace tv::interp
