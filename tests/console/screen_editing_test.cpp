// The editing models of the input screen and the input area, driven by key
// scripts: template classes and their messages, case conversion, stubs that
// advance when full, overflow and "aj", decimal fields, defaults, "req" and
// VALID refusals, the back, exit and help keys, and the type-ahead replay.
#include "console/screen_editing.h"

#include <gtest/gtest.h>

#include <string>

#include "channels/key_table.h"

namespace tv::console {
namespace {

class ScreenEditing : public ::testing::Test {
 protected:
  void SetUp() override { channels::keys$init_table(); }
};

// Script tokens: <Tab> <Up> <Down> <Left> <Right> <Home> <End> (the keys the
// window hands over first), <Enter> <Esc>, <BS> <Del> <F1> <F2>, <^X> for
// Ctrl+X; any other character is typed.
void drive(ScreenEditor& e, std::string_view script) {
  for (size_t i = 0; i < script.size(); ++i) {
    if (script[i] != '<' || script.find('>', i) == std::string_view::npos) {
      e.process_char(static_cast<unsigned char>(script[i]));
      continue;
    }
    const size_t close = script.find('>', i);
    const std::string_view t = script.substr(i + 1, close - i - 1);
    i = close;
    if (t == "Tab") e.handle_key(9);
    else if (t == "Up") e.handle_key(168);
    else if (t == "Down") e.handle_key(169);
    else if (t == "Left") e.handle_key(170);
    else if (t == "Right") e.handle_key(171);
    else if (t == "Home") e.handle_key(8);
    else if (t == "End") e.handle_key(5);
    else if (t == "Enter") e.enter();
    else if (t == "Esc") e.escape();
    else if (t == "BS") e.process_char(8);
    else if (t == "Del") e.process_char(127);
    else if (t == "F1") e.process_char(172);
    else if (t == "F2") e.process_char(173);
    else if (t.size() == 2 && t[0] == '^') e.process_char(t[1] - 64);
    else ADD_FAILURE() << "unknown token " << t;
  }
}

std::string values(const SformChain& chain) {
  std::string out;
  for (size_t r = 1; r < chain.size(); ++r) out += (r > 1 ? "|" : "") + chain[r].value;
  return out;
}

TEST_F(ScreenEditing, KeyScripts) {
  enum End { kNone, kOk, kCancel };
  struct Case {
    const char* screen;
    const char* defaults;
    const char* keys;
    End end;
    const char* values;   // the fields' values after OK
    const char* message;  // the last message-line text
    int back = 0, exit = 0, help = 0, terminator = 13, beeps = 0;
  } const cases[] = {
      // Template classes; backslash and underscore pass every class.
      {"A: <letters:@@@>", "", "a1b<Enter>", kOk, "ab", "Letters only, please!"},
      {"N: <digits:###>", "", "1x2<Enter>", kOk, "12", "Digits only, please!"},
      {"N: <###>", "", "-a.5<Enter>", kOk, "-.5", "Digits, blank, dash, or period only, please!"},
      {"A: <@@@>", "", "a<^G>b<Enter>", kOk, "ab", "Illegal Character!"},
      {"A: <letters:@@@>", "", "\\_a<Enter>", kOk, "\\_a", ""},
      // Case conversion.
      {"C: <ucase:@@@>", "", "abc<Enter>", kOk, "ABC", ""},
      {"C: <@^@>", "", "abc<Enter>", kOk, "aBc", ""},
      {"C: <lcase:@@@>", "", "ABC<Enter>", kOk, "abc", ""},
      // A full stub passes on to the next stub of its field; the last stub
      // of an "aj" field to the next field; otherwise the field is full.
      {"D: <##/##/####>", "", "24122026<Enter>", kOk, "24122026", ""},
      {"A: <aj:##> B: <@@>", "", "12xy<Enter>", kOk, "12|xy", ""},
      {"A: <##> B: <@@>", "", "12xy<Enter><Enter>", kOk, "12|", ""},
      // Decimal fields: "." moves to the fraction; the integer part is
      // right-aligned, the fraction filled with zeros.
      {"M: <###.##>", "", "12.5<Enter>", kOk, " 12.50", ""},
      {"M: <###.##>", "", "1.25<Enter>", kOk, "  1.25", ""},
      {"M: <###.##>", "5.2", "<Enter>", kOk, "  5.20", ""},
      {"M: <###.##> N: <@>", "", "<Tab><Tab>x<Enter>", kOk, "|x", ""},
      // The first character typed over a stub reached by navigation
      // replaces its text and clears the field's later stubs.
      {"A: <@@@>", "abc", "z<Enter>", kOk, "z", ""},
      {"A: <@@@> B: <@@@>", "abc\ndef", "<Tab>x<Enter>", kOk, "abc|x", ""},
      {"D: <##/##/####>", "01/02/2003", "9<Enter>", kOk, "9", ""},
      // Backspace at the start of a stub deletes in the previous one; DEL
      // deletes backwards too.
      {"D: <##/##>", "", "12<BS>534<Enter>", kOk, "1534", ""},
      {"A: <@@@>", "", "abc<Del>d<Enter>", kOk, "abd", ""},
      // Emptying a field by deleting restores its default; Ctrl+U does not.
      {"A: <@@@>", "abc", "<End><BS><BS><BS><Enter>", kOk, "abc", ""},
      {"A: <@@@>", "abc", "<^U><Enter>", kOk, "", ""},
      // Cursor keys: Left at a stub's start goes to the previous stub's end.
      {"A: <@@@>", "", "ac<Left>b<Enter>", kOk, "abc", ""},
      {"D: <##/##>", "", "12<Left>", kNone, "", ""},
      // "req" and VALID refuse leaving the field and OK.
      {"A: <req:@@@> B: <@@@>", "", "<Tab>", kNone, "", "You must type something in this field!"},
      {"A: <req:@@@> B: <@@@>", "", "<Tab>x<Tab>y<Enter>", kOk, "x|y", "You must type something in this field!"},
      {"A: <@@@> B: <req:@@@>", "", "a<Enter><Enter>", kNone, "", "You must type something in this field!"},
      {"A: <valid 'minlength 2':@@@>", "", "x<Enter>", kNone, "", "Data too short"},
      {"A: <valid 'minlength 2':@@@>", "", "x<Enter>y<Enter>", kOk, "xy", "Data too short"},
      // Back, exit and help.
      {"A: <@@@>", "", "a<Up>", kCancel, "", "", 1, 0, 0, 168},
      {"A: <@@@> B: <@@@>", "", "a<Tab>b<Up>c<Enter><Enter>", kOk, "c|b", "", 0, 0, 0, 13},
      {"A: <@@@> B: <noback:@@@>", "", "a<Tab><Up>", kNone, "", "", 0, 0, 0, 13, 1},
      {"A: <@@@>", "", "<Esc>", kCancel, "", ""},
      {"A: <@@@>", "", "<F1>", kCancel, "", "", 0, 0, 1, 172},
      {"A: <@@@>", "", "x<F2>", kOk, "x", "", 0, 0, 0, 173},
      {"A: <@@@>", "", "x<^Z>", kCancel, "", "", 0, 1, 0, 26},
      // Tab at the last field is OK.
      {"A: <@@@> B: <@@@>", "", "a<Tab>b<Tab>", kOk, "a|b", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.screen) + " / " + c.keys);
    SformChain chain;
    ASSERT_EQ(sform$parse(chain, c.screen), 0);
    sform$apply_defaults(chain, c.defaults);
    EditWords words;
    ScreenEditor e(chain, 1, 1, words);
    std::string last;
    int beeps = 0;
    for (size_t i = 0; c.keys[i] != 0; ++i) {
      // One token at a time, so that every message is seen.
      size_t n = 1;
      if (c.keys[i] == '<' && std::string_view(c.keys + i).find('>') != std::string_view::npos)
        n = std::string_view(c.keys + i).find('>') + 1;
      drive(e, std::string_view(c.keys + i, n));
      i += n - 1;
      if (std::string m = e.take_message(); !m.empty()) last = m;
      beeps += e.take_beeps();
    }
    EXPECT_EQ(int(e.end()), int(c.end));
    if (c.end == kOk) {
      EXPECT_EQ(values(chain), c.values);
    }
    EXPECT_EQ(last, c.message);
    EXPECT_EQ(words.back, c.back);
    EXPECT_EQ(words.exit, c.exit);
    EXPECT_EQ(words.help, c.help);
    EXPECT_EQ(words.terminator, c.terminator);
    EXPECT_EQ(beeps, c.beeps);
  }
}

// A date template gives three stubs with a slash piece between each two; a
// decimal field gives two stubs around a decimal-point piece of its own;
// pieces follow each other from the cursor, and "at" places a field.
TEST_F(ScreenEditing, Pieces) {
  SformChain chain;
  ASSERT_EQ(sform$parse(chain, "Date: <##/##/####> Sum: <at 5,10:###.##>!"), 0);
  sform$apply_defaults(chain, "");
  EditWords words;
  ScreenEditor e(chain, 3, 2, words);
  auto shape = [&](size_t field) {
    std::string out;
    for (const auto& p : e.fields()[field].pieces) {
      out += "(" + std::to_string(p.row) + "," + std::to_string(p.col) + ")";
      out += p.stub >= 0 ? "[" + std::to_string(e.stubs()[size_t(p.stub)].width()) + "]"
                         : (p.literal_flag ? "'" : "d'") + p.literal + "'";
    }
    return out;
  };
  EXPECT_EQ(shape(0), "(3,2)'Date: '");
  EXPECT_EQ(shape(1), "(3,8)[2](3,10)'/'(3,11)[2](3,13)'/'(3,14)[4](3,18)' Sum: '");
  EXPECT_EQ(shape(2), "(5,10)[3](5,13)d'.'(5,14)[2](5,16)'!'");
  EXPECT_TRUE(e.stubs()[2].last_stub);
  EXPECT_FALSE(e.stubs()[1].last_stub);
}

// "noecho" shows asterisks; the echo keeps the literals at their cells.
TEST_F(ScreenEditing, NoEchoAndEcho) {
  SformChain chain;
  ASSERT_EQ(sform$parse(chain, "Pin: <noecho:####> D: <##/##>"), 0);
  sform$apply_defaults(chain, "\n1");
  EditWords words;
  ScreenEditor e(chain, 1, 1, words);
  drive(e, "12<Tab>");
  EXPECT_EQ(e.shown_text(0), "**");
  EXPECT_EQ(e.echo_text(1), "**   D: ");
  EXPECT_EQ(e.echo_text(2), "1 /  ");
  // After OK a decimal field shows its answer as stored.
  SformChain sum;
  ASSERT_EQ(sform$parse(sum, "Sum: <###.##>"), 0);
  sform$apply_defaults(sum, "5.2");
  ScreenEditor s(sum, 1, 1, words);
  drive(s, "<Enter>");
  EXPECT_EQ(s.echo_text(1), "  5.20");
}

// Keys typed before the screen appeared are replayed; an Enter on the last
// field submits once the replay is over.
TEST_F(ScreenEditing, Replay) {
  SformChain chain;
  ASSERT_EQ(sform$parse(chain, "A: <@@@> B: <@@@>"), 0);
  sform$apply_defaults(chain, "");
  EditWords words;
  ScreenEditor e(chain, 1, 1, words);
  e.replay("ab\tcd\rxyz");
  EXPECT_EQ(e.end(), ScreenEditor::End::kOk);
  EXPECT_EQ(values(chain), "ab|cd");
  SformChain back_chain;
  ASSERT_EQ(sform$parse(back_chain, "A: <@@@>"), 0);
  EditWords back_words;
  ScreenEditor b(back_chain, 1, 1, back_words);
  b.replay(std::string(1, char(168)) + "abc");
  EXPECT_EQ(b.end(), ScreenEditor::End::kCancel);
  EXPECT_EQ(back_words.back, 1);
}

// An unusable VALID rule ends the screen with the rule's status.
TEST_F(ScreenEditing, UnusableRule) {
  SformChain chain;
  ASSERT_EQ(sform$parse(chain, "A: <valid 'nosuchrule':@@@>"), 0);
  EditWords words;
  ScreenEditor e(chain, 1, 1, words);
  drive(e, "a<Enter>");
  EXPECT_EQ(e.end(), ScreenEditor::End::kCancel);
  EXPECT_NE(e.failed_status(), 0);
}

// Ctrl+V into a stub: keys before the paste, the clipboard, keys after.
TEST_F(ScreenEditing, Paste) {
  struct Case {
    const char* screen;
    const char* defaults;
    const char* before;
    const char* clipboard;
    const char* after;
    const char* values;   // after OK
    const char* message;  // the message line after the paste ("" none)
    int beeps = 0;
  } const cases[] = {
      // Only the first line, cut to the field with a beep.
      {"A: <@@@@@@>", "", "", "Johnathan Smith\nsecond", "<Enter>", "Johnat", "", 1},
      {"A: <@@@@@@>", "", "", "ab\r\ncd", "<Enter>", "ab", ""},
      // A tab is a blank; other control characters are dropped.
      {"A: <@@@@@>", "", "", "a\tb\x01" "c", "<Enter>", "a bc", ""},
      // Refused characters are taken out before the stub is filled; case
      // rules apply.
      {"N: <digits:##>", "", "", "4x2", "<Enter>", "42", "Digits only, please!"},
      {"C: <ucase:@@@>", "", "", "abcd", "<Enter>", "ABC", "", 1},
      // Over the whole text of a stub reached by Tab (the later stubs
      // cleared), at the caret otherwise.
      {"A: <@@@@>", "xyz", "", "ab", "<Enter>", "ab", ""},
      {"A: <@@@@>", "ad", "<End><Left>", "bc", "<Enter>", "abcd", ""},
      {"A: <@@@@>", "ad", "<End><Left>", "bcd", "<Enter>", "abcd", "", 1},
      {"D: <##/##/####>", "01/02/2003", "", "9", "<Enter>", "9", ""},
      // An empty clipboard changes nothing: the next key still replaces.
      {"A: <@@@@>", "xyz", "", "", "q<Enter>", "q", ""},
      // What does not fit goes on into the field's next stubs.
      {"D: <##/##/####>", "", "", "24122026", "<Enter>", "24122026", ""},
      {"D: <##/##/####>", "", "", "241220261", "<Enter>", "24122026", "", 1},
      // A decimal field's fraction goes into its fraction stub.
      {"M: <###.##>", "", "", "12.5", "<Enter>", " 12.50", ""},
      {"M: <###.##>", "", "", "1.234", "<Enter>", "  1.23", "", 1},
      // (an empty fraction stays empty, as when "123" is typed)
      {"M: <###.##>", "", "", "12345", "<Enter>", "123.", "", 1},
      // A full last stub of an "aj" field moves on to the next field; of
      // any other field it stays.
      {"A: <aj:@@> B: <@@>", "", "", "abc", "z<Enter>", "ab|z", "", 1},
      {"A: <@@> B: <@@>", "", "", "ab", "<Tab>z<Enter>", "ab|z", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.screen) + " / " + c.clipboard);
    SformChain chain;
    ASSERT_EQ(sform$parse(chain, c.screen), 0);
    sform$apply_defaults(chain, c.defaults);
    EditWords words;
    ScreenEditor e(chain, 1, 1, words);
    drive(e, c.before);
    (void)e.take_beeps();
    e.paste(c.clipboard);
    EXPECT_EQ(e.take_message(), c.message);
    EXPECT_EQ(e.take_beeps(), c.beeps);
    drive(e, c.after);
    EXPECT_EQ(e.end(), ScreenEditor::End::kOk);
    EXPECT_EQ(values(chain), c.values);
  }
}

// The input area.
void drive(AreaEditor& a, std::string_view script) {
  for (size_t i = 0; i < script.size(); ++i) {
    if (script[i] != '<' || script.find('>', i) == std::string_view::npos) {
      a.key(static_cast<unsigned char>(script[i]));
      continue;
    }
    const size_t close = script.find('>', i);
    const std::string_view t = script.substr(i + 1, close - i - 1);
    i = close;
    if (t == "Enter") a.enter();
    else if (t == "Done") a.done();
    else if (t == "Back" || t == "Esc") a.back();
    else if (t == "Exit") a.exit();
    else if (t == "Help") a.help();
    else if (t == "Left") a.left();
    else if (t == "Right") a.right();
    else if (t == "Up") a.up();
    else if (t == "Down") a.down();
    else if (t == "Del") a.delete_at_caret();
    else if (t == "BS") a.key(8);
    else if (t == "F1") a.key(172);
    else if (t == "K27") a.key(27);
    else if (t.size() == 2 && t[0] == '^') a.key(t[1] - 64);
    else ADD_FAILURE() << "unknown token " << t;
  }
}

TEST(InputArea, KeyScripts) {
  channels::keys$init_table();
  enum End { kNone, kOk, kCancel };
  struct Case {
    const char* defaults;
    int rows;
    const char* keys;
    End end;
    const char* result;
    int back = 0, exit = 0, help = 0, terminator = 13, beeps = 0;
  } const cases[] = {
      // The default is selected: the first character replaces it.
      {"old", 3, "new<Done>", kOk, "new"},
      // Enter adds a line below until the last row, where it finishes.
      {"", 3, "a<Enter>b<Enter>c<Enter>", kOk, "a\nb\nc"},
      {"", 2, "<Enter>", kOk, ""},
      {"a\nb", 3, "<Done>", kOk, "a\nb"},
      {"a\r\nb", 3, "<Done>", kOk, "a\nb"},
      // Moving the caret ends the selection.
      {"abc", 1, "<Left>X<Done>", kOk, "abXc"},
      {"abc", 1, "<BS>z<Done>", kOk, "zabc"},
      {"ab\ncd", 3, "<Up>X<Done>", kOk, "abX\ncd"},
      {"ab\ncd", 3, "<Up><Down><BS><Done>", kOk, "ab\nc"},
      {"abc", 1, "<Left><Left><Del><Done>", kOk, "ac"},
      // Back, exit and help leave without text; a back key away from the
      // start beeps.
      {"x", 2, "<Esc>", kCancel, "", 1},
      {"x", 2, "<Back>", kCancel, "", 1},
      {"x", 2, "<Exit>", kCancel, "", 0, 1},
      {"x", 2, "<Help>", kCancel, "", 0, 0, 1},
      {"x", 2, "<F1>", kCancel, "", 0, 0, 1, 172},
      {"x", 2, "<^Z>", kCancel, "", 0, 1, 0, 26},
      {"abc", 1, "<Left><K27>", kNone, "", 0, 0, 0, 27, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.defaults) + " / " + c.keys);
    EditWords words;
    AreaEditor a(c.defaults, c.rows, words);
    drive(a, c.keys);
    EXPECT_EQ(int(a.end()), int(c.end));
    if (c.end == kOk) {
      EXPECT_EQ(a.result(), c.result);
    }
    EXPECT_EQ(words.back, c.back);
    EXPECT_EQ(words.exit, c.exit);
    EXPECT_EQ(words.help, c.help);
    EXPECT_EQ(words.terminator, c.terminator);
    EXPECT_EQ(a.take_beeps(), c.beeps);
  }
}

// Ctrl+V into the area.
TEST(InputArea, Paste) {
  channels::keys$init_table();
  struct Case {
    const char* defaults;
    int rows;
    const char* before;
    const char* clipboard;
    const char* after;
    const char* result;
    int beeps = 0;
  } const cases[] = {
      // Over the selected default; CR LF, LF and CR end lines; a tab is a
      // blank; lines beyond the last row are dropped with a beep.
      {"old", 2, "", "alpha\tbeta\r\ngamma\ndelta", "<Done>", "alpha beta\ngamma", 1},
      {"", 3, "", "a\rb\r\rc", "<Done>", "a\nb\n", 1},
      {"", 1, "", "one\ntwo", "<Done>", "one", 1},
      {"", 1, "", "a\x01" "b\x7f", "<Done>", "ab"},
      // At the caret, the caret behind the pasted text.
      {"", 3, "ab<Left>", "XY", "!<Done>", "aXY!b"},
      {"ab\ncd", 3, "<Up>", "1\n2", "<Done>", "ab1\n2\ncd"},
      {"ab\ncd", 2, "<Up>", "1\n2", "<Done>", "ab1\ncd", 1},
      // An empty clipboard leaves the default selected.
      {"old", 1, "", "", "n<Done>", "n"},
      // Enter on the last row after a paste finishes.
      {"", 2, "", "x\ny", "<Enter>", "x\ny"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.defaults) + " / " + c.clipboard);
    EditWords words;
    AreaEditor a(c.defaults, c.rows, words);
    drive(a, c.before);
    a.paste(c.clipboard);
    EXPECT_EQ(a.take_beeps(), c.beeps);
    drive(a, c.after);
    EXPECT_EQ(a.end(), AreaEditor::End::kOk);
    EXPECT_EQ(a.result(), c.result);
  }
}

}  // namespace
}  // namespace tv::console
