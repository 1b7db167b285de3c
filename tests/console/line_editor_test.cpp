// The console line editor over a scripted keyboard and a one-line screen
// model: editing keys, defaults, terminators and their flags, full fields,
// validation, the command-line word expansion, the beep rule and the
// terminal reader's end check.
#include "console/line_editor.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "builtins/program_state.h"
#include "channels/console_beep.h"
#include "channels/key_table.h"
#include "console/immediate_mode.h"
#include "console/validation_rules.h"

namespace tv::console {
namespace {

constexpr int32_t kUp = 168, kDown = 169, kLeft = 170, kRight = 171, kF1 = 172, kDel = 127;

// Keys from a list; the screen is interpreted as a terminal would show it
// (BS, CR, LF, ESC [ K, ESC [ n C, ESC [ J, ESC [ n A, reverse video ignored).
class ScriptIo : public LineEditIo {
 public:
  explicit ScriptIo(std::vector<int32_t> keys, int32_t width = 80) : keys_(std::move(keys)), width_(width) {
    lines_.emplace_back();
  }
  int read_key(int32_t& code) override {
    if (next_ >= keys_.size()) return 245;
    code = keys_[next_++];
    return 0;
  }
  void write(std::string_view bytes) override {
    written_.append(bytes);
    for (size_t i = 0; i < bytes.size(); ++i) {
      const char c = bytes[i];
      if (c == '\x1b' && i + 1 < bytes.size() && bytes[i + 1] == '[') {
        size_t j = i + 2;
        int n = 0;
        while (j < bytes.size() && bytes[j] >= '0' && bytes[j] <= '9') n = n * 10 + (bytes[j++] - '0');
        const char f = j < bytes.size() ? bytes[j] : 0;
        if (f == 'K' || f == 'J') {
          line().resize(std::min(line().size(), size_t(col_)));
          if (f == 'J') lines_.resize(row_ + 1);
        } else if (f == 'C') {
          col_ += n;
        } else if (f == 'A') {
          row_ -= size_t(n == 0 ? 1 : n);
        }
        i = j;
        continue;
      }
      if (c == '\b') {
        if (col_ > 0) --col_;
      } else if (c == '\r') {
        col_ = 0;
      } else if (c == '\n') {
        ++row_;
        if (row_ >= lines_.size()) lines_.emplace_back();
      } else if (c == '\a') {
        ++bells_;
      } else {
        if (line().size() <= size_t(col_)) line().resize(size_t(col_) + 1, ' ');
        line()[size_t(col_++)] = c;
      }
    }
  }
  int32_t screen_width() override { return width_; }
  void sound_bell() override { write("\a"); }
  bool show_message(std::string_view text) override {
    if (!text.empty()) messages_.emplace_back(text);
    return false;
  }
  int32_t indent_column() override { return indent_; }

  std::string& line() { return lines_[row_]; }
  // The edited line without trailing blanks.
  std::string shown() {
    std::string s = line();
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
  }
  std::vector<int32_t> keys_;
  size_t next_ = 0;
  int32_t width_;
  std::vector<std::string> lines_;
  size_t row_ = 0;
  int col_ = 0;
  int bells_ = 0;
  std::vector<std::string> messages_;
  std::string written_;  // every byte written, erased or not
  int32_t indent_ = 0;
  std::string all_text() {
    std::string s;
    for (auto& l : lines_) s += l + "\n";
    return s;
  }
};

std::vector<int32_t> keys_of(std::string_view typed, std::initializer_list<int32_t> then = {13}) {
  std::vector<int32_t> k;
  for (char c : typed) k.push_back(static_cast<unsigned char>(c));
  k.insert(k.end(), then);
  return k;
}

struct Outcome {
  int status;
  std::string answer;
  std::string shown;
  int32_t terminator;
  int bells;
};

Outcome edit(ScriptIo& io, LineEditRequest r, int32_t n = 100) {
  std::string buffer;
  const int st = console$line_edit(io, n, buffer, r);
  return Outcome{st, buffer.substr(0, size_t(r.result_length)), io.shown(), channels::key$terminator(), io.bells_};
}

class LineEditorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    channels::keys$init_table();
    channels::console$beep_reset();  // the next beep is due
  }
};

TEST_F(LineEditorTest, InputModeEditing) {
  const struct {
    const char* name;
    std::vector<int32_t> keys;
    const char* default_text;
    const char* answer;
    const char* shown;  // the screen line after the edit: prompt "? " and the field
  } cases[] = {
      {"typed text", keys_of("abc"), "", "abc", "? abc"},
      {"RETURN answers the default", {13}, "xyz", "xyz", "? xyz"},
      {"a typed character erases the default", keys_of("a"), "xyz", "a", "? a"},
      {"deleting the last character shows the default again", keys_of("a", {kDel, 13}), "xyz", "xyz", "? xyz"},
      {"insert at the cursor", keys_of("abc", {kLeft, kLeft, 'X', 13}), "", "aXbc", "? aXbc"},
      {"CTRL/A switches to overstrike", keys_of("abc", {kLeft, kLeft, 1, 'X', 13}), "", "aXc", "? aXc"},
      {"DELETE in the middle", keys_of("abcd", {kLeft, kDel, 13}), "", "abd", "? abd"},
      {"CTRL/U deletes before the cursor", keys_of("abc", {kLeft, 21, 13}), "", "c", "? c"},
      {"CTRL/J deletes a word", keys_of("abc def", {10, 13}), "", "abc ", "? abc"},
      {"CTRL/J deletes one sign", keys_of("ab+", {10, 13}), "", "ab", "? ab"},
      {"CTRL/B to the start", keys_of("abc", {2, 'X', 13}), "", "Xabc", "? Xabc"},
      {"CTRL/B twice back to the end", keys_of("abc", {2, 2, 'X', 13}), "", "abcX", "? abcX"},
      {"CTRL/E to the end", keys_of("abc", {kLeft, kLeft, 5, 'X', 13}), "", "abcX", "? abcX"},
      {"RIGHT takes the default as text", {kRight, kRight, 'Q', 13}, "xyz", "xyQz", "? xyQz"},
      {"LEFT at the start stays", keys_of("", {kLeft, 'a', 13}), "", "a", "? a"},
      {"DELETE at the start does nothing", keys_of("", {kDel, 'a', 13}), "", "a", "? a"},
      {"CTRL/R shows the field again", keys_of("ab", {18, 'c', 13}), "", "abc", "? abc"},
      {"a 300-character answer", keys_of(std::string(300, 'w')), "", nullptr, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptIo io(c.keys, 400);
    LineEditRequest r;
    r.prompt = "? ";
    r.default_text = c.default_text;
    const Outcome o = edit(io, r, 1048577);
    EXPECT_EQ(o.status, 0);
    if (c.answer == nullptr) {
      EXPECT_EQ(o.answer, std::string(300, 'w'));
      continue;
    }
    EXPECT_EQ(o.answer, c.answer);
    EXPECT_EQ(o.shown, c.shown);
    EXPECT_EQ(o.terminator, 13);
  }
}

TEST_F(LineEditorTest, TerminatorsAndFlags) {
  const struct {
    const char* name;
    std::vector<int32_t> keys;
    uint32_t flags;
    int status;
    const char* answer;
    int32_t terminator;
    int back, exit, help;
  } cases[] = {
      {"UP ends an answer with the back flag", keys_of("ab", {kUp}), 0, 0, "\x81", 168, 1, 0, 0},
      {"ESC ends an answer with the back flag", keys_of("ab", {27}), 0, 0, "\x81", 13, 1, 0, 0},
      {"CTRL/Z answers EXIT", keys_of("ab", {26}), 0, 0, "EXIT", 13, 0, 1, 0},
      {"F1 is help", keys_of("ab", {kF1}), 0, 0, "ab", 172, 0, 0, 1},
      {"exit typed in any case", keys_of("eXiT"), 0, 0, "eXiT", 13, 0, 1, 0},
      {"Help typed", keys_of("Help"), 0, 0, "Help", 13, 0, 0, 1},
      {"TAB ends an answer", keys_of("ab", {9}), 0, 0, "ab", 9, 0, 0, 0},
      {"a terminator key", keys_of("ab", {198}), 0, 0, "ab", 198, 0, 0, 0},
      {"CTRL/C interrupts with the default", keys_of("ab", {3}), 0, 192, "dflt", 13, 0, 0, 0},
      {"end of keys", keys_of("ab", {}), 0, 245, "", 13, 0, 0, 0},
      {"prompt: UP is a terminator", keys_of("ab", {kUp}), kLineEditCommandLine, 0, "ab", 168, 0, 0, 0},
      {"prompt: DOWN is a terminator", keys_of("ab", {kDown}), kLineEditCommandLine, 0, "ab", 169, 0, 0, 0},
      {"prompt: ESC", keys_of("ab", {27}), kLineEditCommandLine, 0, "\x81", 27, 1, 0, 0},
      {"prompt: PF2 is help", keys_of("ab", {151}), kLineEditCommandLine, 0, "ab", 151, 0, 0, 1},
      {"prompt: CTRL/Z keeps the line", keys_of("ab", {26, 'c', 13}), kLineEditCommandLine, 0, "abc", 13, 0, 0, 0},
      {"prompt: trailing blanks go", keys_of("ab  "), kLineEditCommandLine, 0, "ab", 13, 0, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptIo io(c.keys);
    LineEditRequest r;
    r.prompt = "? ";
    r.default_text = c.flags == 0 && c.status == 192 ? "dflt" : "";
    r.flags = c.flags;
    const Outcome o = edit(io, r);
    EXPECT_EQ(o.status, c.status);
    if (o.status != 245) {
      EXPECT_EQ(o.answer, c.answer);
    }
    EXPECT_EQ(o.terminator, c.terminator);
    const builtins::InputFlags& f = builtins::input_flags();
    EXPECT_EQ(f.back, c.back);
    EXPECT_EQ(f.exit, c.exit);
    EXPECT_EQ(f.help, c.help);
  }
  ScriptIo io(keys_of("ab", {26, 13}));
  LineEditRequest r;
  r.flags = kLineEditCommandLine;
  (void)edit(io, r);
  ASSERT_EQ(io.messages_.size(), 1u);
  EXPECT_EQ(io.messages_[0], "Enter  EXIT  to exit from Tarvex");
}

// A field of 5 (prompt "? " at column 1 on a 8-column screen): overstrike
// takes positions 0..4 and beeps at 5; insert beeps once 5 are in the buffer.
TEST_F(LineEditorTest, FullFieldBeeps) {
  {
    ScriptIo io(keys_of("abcdef"), 8);
    LineEditRequest r;
    r.prompt = "? ";
    const Outcome o = edit(io, r);
    EXPECT_EQ(o.answer, "abcde");
    EXPECT_EQ(o.bells, 1);
  }
  {
    channels::console$beep_reset();
    ScriptIo io(keys_of("abcde", {kLeft, kLeft, 'X'}), 8);
    io.keys_.push_back(13);
    LineEditRequest r;
    r.prompt = "? ";
    const Outcome o = edit(io, r);
    EXPECT_EQ(o.answer, "abcde");
    EXPECT_EQ(o.bells, 1);
  }
  {
    channels::console$beep_reset();
    ScriptIo io(keys_of("abcde", {2, 1, 'V', 'W', 'X', 'Y', 'Z', 'Q', 13}), 8);
    LineEditRequest r;
    r.prompt = "? ";
    const Outcome o = edit(io, r);
    EXPECT_EQ(o.answer, "VWXYZ");
    EXPECT_EQ(o.bells, 1);
  }
}

TEST_F(LineEditorTest, ValidationRefusesAndEditingGoesOn) {
  ScriptIo io(keys_of("abc", {13, 21, '7', 13}));
  LineEditRequest r;
  r.rules = "INTEGER";
  const Outcome o = edit(io, r);
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(o.answer, "7");
  EXPECT_EQ(io.messages_.size(), 1u);
}

TEST_F(LineEditorTest, PromptWordExpansion) {
  const struct {
    const char* name;
    std::vector<int32_t> keys;
    const char* answer;
  } cases[] = {
      {"abbreviation", keys_of("os.", {9, 13}), "open structure"},
      {"abbreviation with its own words", keys_of("iex.", {9, 13}), "if _exit then exit do"},
      {"abbreviation in capitals", keys_of("PU.", {9, 'x', 13}), "print using x"},
      {"accumulate plus", keys_of("total+", {9, '1', 13}), "total = total + 1"},
      {"accumulate minus", keys_of("n-", {9, '2', 13}), "n = n - 2"},
      {"a statement word", keys_of("RANDOMI", {9, 13}), "randomize"},
      {"a keyword after the statement", keys_of("close struc", {9, 'x', 13}), "close structure x"},
      {"tab at the start pads", keys_of("", {9, 'x', 13}), "        x"},
      {"tab after a digit pads", keys_of("10", {9, 'x', 13}), "10       x"},
      {"nothing after STOP", keys_of("stop ", {9, 13}), "stop"},
      {"a similar word", keys_of("RANDOMIXE", {9, 13}), "randomize"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptIo io(c.keys);
    LineEditRequest r;
    r.prompt = ">>> ";
    r.flags = kLineEditCommandLine;
    const Outcome o = edit(io, r);
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.answer, c.answer);
    EXPECT_EQ(o.shown, ">>> " + std::string(c.answer));
  }
}

TEST_F(LineEditorTest, IndentationColumnAtTheStart) {
  ScriptIo io(keys_of("", {9, 'x', 13}));
  io.indent_ = 5;
  LineEditRequest r;
  r.flags = kLineEditCommandLine;
  EXPECT_EQ(edit(io, r).answer, "    x");
}

// Several candidates (STRUCTURE, then "#" in a group of its own) show the
// "Choices" menu; DOWN skips the group line and RETURN picks "#"; ESC leaves
// the line as it was.
TEST_F(LineEditorTest, ChoicesMenu) {
  {
    ScriptIo io(keys_of("close ", {9, kDown, 13, 'x', 13}));
    LineEditRequest r;
    r.prompt = ">>> ";
    r.flags = kLineEditCommandLine;
    const Outcome o = edit(io, r);
    EXPECT_NE(io.written_.find("Choices"), std::string::npos);
    EXPECT_EQ(io.all_text(), ">>> close #x\n\n");  // the menu is erased
    EXPECT_EQ(o.answer, "close #x");  // punctuation takes no blank after it
  }
  {
    ScriptIo io(keys_of("close ", {9, 27, 'x', 13}));
    LineEditRequest r;
    r.prompt = ">>> ";
    r.flags = kLineEditCommandLine;
    const Outcome o = edit(io, r);
    EXPECT_EQ(o.answer, "close x");
    EXPECT_EQ(o.shown, ">>> close x");
  }
}

// A long list (every function after PRINT) shows ten rows at a time and
// scrolls with the choice; the menu never climbs more than its own rows.
TEST_F(LineEditorTest, LongChoicesListScrolls) {
  std::vector<int32_t> k = keys_of("print ", {9});
  for (int i = 0; i < 15; ++i) k.push_back(kDown);
  k.push_back(13);
  k.push_back(13);
  ScriptIo io(k);
  LineEditRequest r;
  r.prompt = ">>> ";
  r.flags = kLineEditCommandLine;
  const Outcome o = edit(io, r);
  EXPECT_EQ(o.status, 0);
  EXPECT_GT(o.answer.size(), std::string("print ").size());
  EXPECT_EQ(o.answer.rfind("print ", 0), 0u);
  EXPECT_EQ(o.shown, ">>> " + o.answer);
  for (size_t at = io.written_.find("\x1b["); at != std::string::npos; at = io.written_.find("\x1b[", at + 1)) {
    size_t j = at + 2;
    int n = 0;
    while (j < io.written_.size() && io.written_[j] >= '0' && io.written_[j] <= '9') n = n * 10 + (io.written_[j++] - '0');
    if (j < io.written_.size() && io.written_[j] == 'A') {
      EXPECT_LE(n, 11);
    }
  }
}

// The terminal reader's key buffer keeps 1,536 bytes: a flood of 100,000
// keys is cut there, with one beep, and nothing is written past the buffer.
TEST_F(LineEditorTest, TypeAheadFloodIsCut) {
  TerminalIo io;
  const std::string flood(100000, 'k');
  EXPECT_EQ(io.store_bytes(flood), TerminalIo::kCapacity);
  EXPECT_EQ(io.buffered(), TerminalIo::kCapacity);
  EXPECT_EQ(io.store_bytes("more"), 0u);
  int32_t code = 0;
  ASSERT_EQ(io.read_key(code), 0);
  EXPECT_EQ(code, 'k');
  EXPECT_EQ(io.store_bytes("ab"), 1u);  // one byte was taken, so one has room
}

TEST_F(LineEditorTest, TerminalLineEndsAreOneReturn) {
  const struct {
    const char* bytes;
    std::vector<int32_t> codes;
  } cases[] = {
      {"a\r\nb", {'a', 13, 'b'}},
      {"a\nb", {'a', 13, 'b'}},
      {"a\rb", {'a', 13, 'b'}},
      {"\r\r\nz", {13, 13, 'z'}},
      {"\x1b[A\x1b[D", {168, 170}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes);
    TerminalIo io;
    (void)io.store_bytes(c.bytes);
    std::vector<int32_t> got;
    while (io.buffered() > 0) {
      int32_t code = 0;
      ASSERT_EQ(io.read_key(code), 0);
      got.push_back(code);
    }
    EXPECT_EQ(got, c.codes);
  }
}

}  // namespace
}  // namespace tv::console
