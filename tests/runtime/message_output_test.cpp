// Message output: fao$print on the current LUN, the console printf with its CR LF
// expansion, the debug window, the hex dump's layout and the "log" file.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "runtime/descriptor.h"
#include "runtime/message_output.h"
#include "runtime/services.h"
#include "runtime/sys_fail.h"

namespace tv::runtime {
namespace {

struct Printed {
  int lun;
  std::string text;
};
std::vector<Printed> printed;
std::vector<int> tabs;
std::string debug_text;
int fail_print_status = 0;
bool break_set = false;

int capture_print(int lun, const DESC_S* text, int end_mode) {
  EXPECT_EQ(end_mode, 0);
  printed.push_back({lun, std::string(text->text ? text->text : "", size_t(text->length))});
  return fail_print_status;
}
int capture_tab(int lun, int column) {
  tabs.push_back(column);
  printed.push_back({lun, "<tab>"});
  return 0;
}
int channel_zero() { return 7; }
void capture_debug(std::string_view text) { debug_text.append(text); }
bool read_break() { return break_set; }

// Installs capturing hooks for one test and puts the defaults back afterwards.
class MessageOutput : public ::testing::Test {
 protected:
  void SetUp() override {
    printed.clear();
    tabs.clear();
    debug_text.clear();
    fail_print_status = 0;
    break_set = false;
    set_channel_output_hooks({capture_print, capture_tab, channel_zero});
    set_debug_window_sink(capture_debug);
    set_break_flag_reader(read_break);
    set_current_output_lun(0);
  }
  void TearDown() override {
    set_channel_output_hooks({});
    set_debug_window_sink(nullptr);
    set_break_flag_reader(nullptr);
    set_current_output_lun(0);
  }
  static std::string all_text() {
    std::string s;
    for (const Printed& p : printed) s += p.text;
    return s;
  }
};

TEST_F(MessageOutput, FaoPrintGoesToCurrentLun) {
  fao$print(literal_descriptor("x=!SL!/"), 12);
  set_current_output_lun(42);
  fao$print(literal_descriptor("!AZ"), "to 42");
  ASSERT_EQ(printed.size(), 2u);
  EXPECT_EQ(printed[0].lun, 0);
  EXPECT_EQ(printed[0].text, "x=12\r\n");
  EXPECT_EQ(printed[1].lun, 42);
  EXPECT_EQ(printed[1].text, "to 42");
}

std::mutex concurrent_mutex;
std::vector<std::string> concurrent_texts;
int capture_concurrent(int, const DESC_S* text, int) {
  std::lock_guard<std::mutex> hold(concurrent_mutex);
  concurrent_texts.emplace_back(text->text, size_t(text->length));
  return 0;
}

TEST_F(MessageOutput, ServiceThreadsPrintWithoutMixingTheirBuffers) {
  concurrent_texts.clear();
  set_channel_output_hooks({capture_concurrent, nullptr, nullptr});
  constexpr int kThreads = 4;
  constexpr int kPrints = 300;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; t++) {
    threads.emplace_back([t] {
      std::string name(size_t(20 + t * 7), char('a' + t));
      for (int i = 0; i < kPrints; i++) {
        // A pad set by one thread must not reach another thread's fields.
        if (t == 0) fao$print(literal_descriptor("!9<"));
        fao$print(literal_descriptor("!AZ:!SL"), name.c_str(), i);
      }
    });
  }
  for (std::thread& th : threads) th.join();
  ASSERT_EQ(concurrent_texts.size(), size_t(kThreads * kPrints + kPrints));
  int counts[kThreads] = {};
  for (const std::string& text : concurrent_texts) {
    if (text.empty()) continue;  // thread 0's pad-only prints
    int t = text[0] - 'a';
    ASSERT_GE(t, 0);
    ASSERT_LT(t, kThreads);
    // Thread 0's name field carries its own pending pad of 9 blanks; nobody else's does.
    std::string expected = std::string(size_t(20 + t * 7), char('a' + t)) + (t == 0 ? std::string(9, ' ') : "") +
                           ":" + std::to_string(counts[t]++);
    EXPECT_EQ(text, expected);
  }
  for (int c : counts) EXPECT_EQ(c, kPrints);
}

TEST_F(MessageOutput, DebugWindowPrintFormatsIntoThousandBytes) {
  debug_window$print(literal_descriptor("pool !SL: !AZ!/"), 6, "data");
  EXPECT_EQ(debug_text, "pool 6: data\r\n");
  debug_text.clear();
  std::string long_text(5000, 'd');
  debug_window$print(literal_descriptor("!AZ"), long_text.c_str());
  EXPECT_EQ(debug_text.size(), kDebugWindowBufferSize - 1);
}

TEST_F(MessageOutput, PrintfConsoleExpandsLoneLineFeeds) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"a\nb", "a\r\nb"},
      {"a\r\nb", "a\r\nb"},
      {"lone\rcr", "lone\rcr"},
      {"\n\n", "\r\n\r\n"},
      {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    printed.clear();
    EXPECT_EQ(printf_console("%s", c.in), 0);
    ASSERT_EQ(printed.size(), 1u);
    EXPECT_EQ(printed[0].lun, 0);
    EXPECT_EQ(printed[0].text, c.out);
  }
  printed.clear();
  printf_console("%d-%s\n", 7, "x");
  EXPECT_EQ(all_text(), "7-x\r\n");
}

TEST_F(MessageOutput, PrintfConsoleCutsAtThePrintBuffer) {
  std::string huge(kPrintBufferSize + 100, 'h');
  printf_console("%s", huge.c_str());
  ASSERT_EQ(printed.size(), 1u);
  EXPECT_EQ(printed[0].text.size(), kPrintBufferSize - 1);
  // Expansion that no longer fits is cut at the buffer's end, never past it.
  printed.clear();
  std::string lines(kPrintBufferSize - 10, '\n');
  printf_console("%s", lines.c_str());
  ASSERT_EQ(printed.size(), 1u);
  EXPECT_LE(printed[0].text.size(), kPrintBufferSize - 1);
}

TEST_F(MessageOutput, PrintfConsoleLinesEndsEveryLineInCrLf) {
  std::string text = "one\ntwo\r\nthree\rfour";
  const std::string before = text;
  EXPECT_EQ(printf_console_lines(text.c_str()), 0);
  EXPECT_EQ(all_text(), "one\r\ntwo\r\nthree\rfour");
  EXPECT_EQ(printed.size(), 4u);
  EXPECT_EQ(text, before);  // the caller's text is left alone
  printed.clear();
  EXPECT_EQ(printf_console_lines(""), 0);
  EXPECT_EQ(printf_console_lines(nullptr), 0);
  EXPECT_TRUE(printed.empty());
}

TEST_F(MessageOutput, FailingPrintEndsThroughStatusFailure) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        set_fail_pause_ms(0);
        set_channel_output_hooks({capture_print, nullptr, nullptr});
        fail_print_status = 323;
        fao$print(literal_descriptor("lost"));
      },
      "internal failure");
}

// Splits printed output into the dump's lines (each ending in CR LF).
std::vector<std::string> dump_lines() {
  std::vector<std::string> lines;
  std::string cur;
  for (const Printed& p : printed) {
    cur += p.text;
    size_t at;
    while ((at = cur.find("\r\n")) != std::string::npos) {
      lines.push_back(cur.substr(0, at));
      cur.erase(0, at + 2);
    }
  }
  if (!cur.empty()) lines.push_back(cur);
  return lines;
}

std::string hex_address(const void* p) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%08X", unsigned(uintptr_t(p) & 0xFFFFFFFFu));
  return buf;
}

TEST_F(MessageOutput, HexDumpLineLayout) {
  unsigned char bytes[20];
  for (int i = 0; i < 20; i++) bytes[i] = static_cast<unsigned char>(i == 3 ? 'A' : i + 0x30);
  bytes[0] = 0x00;
  EXPECT_EQ(hex_dump(20, bytes), 0);
  std::vector<std::string> lines = dump_lines();
  ASSERT_EQ(lines.size(), 2u);
  std::string first = hex_address(bytes) + " 00 31 32 41 34 35 36 37 38 39 3A 3B 3C 3D 3E 3F <tab>.12A456789:;<=>?";
  EXPECT_EQ(lines[0], first);
  // The short last line: four bytes, its text field blank-filled to 16.
  std::string second = hex_address(bytes + 16) + " 40 41 42 43 <tab>@ABC            ";
  EXPECT_EQ(lines[1], second);
  EXPECT_EQ(tabs, (std::vector<int>{kHexDumpTextColumn, kHexDumpTextColumn}));
}

// A dump printed on another LUN (DUMP #n:) moves that LUN to the text
// column; the console's LUN 0 stands for user channel 0's.
TEST_F(MessageOutput, HexDumpTabsTheLunItPrintsOn) {
  const unsigned char bytes[4] = {'a', 'b', 'c', 'd'};
  struct Case {
    int output_lun;
    int tab_lun;
  };
  for (const Case c : {Case{0, 7}, Case{5, 5}}) {
    SCOPED_TRACE(c.output_lun);
    printed.clear();
    set_current_output_lun(c.output_lun);
    EXPECT_EQ(hex_dump(4, bytes), 0);
    for (const Printed& p : printed) EXPECT_EQ(p.lun, p.text == "<tab>" ? c.tab_lun : c.output_lun) << p.text;
  }
}

TEST_F(MessageOutput, HexDumpFoldsRepeatsAndTruncates) {
  struct Case {
    const char* name;
    int32_t length;
    int equal_lines;  // leading 16-byte lines of equal bytes
    std::vector<std::string> tails;  // expected lines, "*" for a data line
  };
  std::vector<unsigned char> buf(2048, 0x55);
  for (size_t i = 64; i < buf.size(); i++) buf[i] = static_cast<unsigned char>(i);
  const Case cases[] = {
      {"three equal lines", 48, 3, {"*", "--------  Above line repeats"}},
      {"four equal then different", 80, 4, {"*", "--------  Above line repeats", "*"}},
      {"truncated", 2000, 4, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    printed.clear();
    hex_dump(c.length, buf.data());
    std::vector<std::string> lines = dump_lines();
    if (c.tails.empty()) {
      // 1024 bytes at most: four equal lines fold into two, then 60 lines, then the notice.
      ASSERT_EQ(lines.size(), 2u + 60u + 1u);
      EXPECT_EQ(lines.back(), "--- Truncated ---");
      continue;
    }
    ASSERT_EQ(lines.size(), c.tails.size());
    for (size_t i = 0; i < lines.size(); i++) {
      if (c.tails[i] == "*") EXPECT_NE(lines[i].find("<tab>"), std::string::npos) << lines[i];
      else EXPECT_EQ(lines[i], c.tails[i]);
    }
  }
}

TEST_F(MessageOutput, HexDumpStopsAtBreakButStillSaysTruncated) {
  std::vector<unsigned char> buf(2000, 1);
  break_set = true;
  hex_dump(2000, buf.data());
  EXPECT_EQ(dump_lines(), (std::vector<std::string>{"--- Truncated ---"}));
  printed.clear();
  hex_dump(-5, buf.data());
  hex_dump(10, nullptr);
  EXPECT_TRUE(printed.empty());
}

// The "log" file, written by a child in a fresh folder: created 0600, emptied on
// the first write of a process, appended to afterwards; a planted symbolic link
// is not followed.
std::string read_file(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

int run_child_in(const std::string& dir, void (*body)()) {
  pid_t pid = fork();
  if (pid == 0) {
    if (chdir(dir.c_str()) != 0) _exit(90);
    body();
    _exit(0);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string make_temp_dir() {
  char tmpl[] = "/tmp/tv_log_test_XXXXXX";
  char* d = mkdtemp(tmpl);
  EXPECT_NE(d, nullptr);
  return d ? d : "";
}

TEST(LogFile, CreatedPrivateEmptiedOnceAndAppended) {
  std::string dir = make_temp_dir();
  { std::ofstream old(dir + "/log"); old << "stale text from an earlier run\n"; }
  chmod((dir + "/log").c_str(), 0644);
  ASSERT_EQ(run_child_in(dir, [] {
              log_file_printf("first %d\n", 1);
              log_file_printf("second %s\n", "two");
            }),
            0);
  EXPECT_EQ(read_file(dir + "/log"), "first 1\nsecond two\n");
  struct stat st{};
  ASSERT_EQ(stat((dir + "/log").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // A new process empties it again.
  ASSERT_EQ(run_child_in(dir, [] { log_file_printf("again\n"); }), 0);
  EXPECT_EQ(read_file(dir + "/log"), "again\n");
  std::filesystem::remove_all(dir);
}

TEST(LogFile, SymbolicLinkIsNotFollowed) {
  std::string dir = make_temp_dir();
  { std::ofstream target(dir + "/target"); target << "precious\n"; }
  ASSERT_EQ(symlink((dir + "/target").c_str(), (dir + "/log").c_str()), 0);
  ASSERT_EQ(run_child_in(dir, [] {
              set_debug_window_sink([](std::string_view) {});
              log_file_printf("should not land anywhere\n");
            }),
            0);
  EXPECT_EQ(read_file(dir + "/target"), "precious\n");
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace tv::runtime
