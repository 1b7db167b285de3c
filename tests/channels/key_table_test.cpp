// Key table: names and look-up, default roles, redefinition, saved tables, and
// the decoding of terminal escape sequences.
#include "channels/key_table.h"

#include <gtest/gtest.h>

#include <string>

#include "builtins/program_state.h"
#include "runtime/status_codes.h"

namespace tv::channels {
namespace {

class KeyTableTest : public ::testing::Test {
 protected:
  void SetUp() override { keys$init_table(); }
};

int32_t lookup(const std::string& s) { return key$lookup(int32_t(s.size()), s.data()); }

TEST_F(KeyTableTest, NamesOfCodes) {
  const struct {
    int32_t code;
    const char* name;
  } cases[] = {{0, "NULL"},   {1, "CTRL/A"},   {9, "TAB"},      {10, "CTRL/J"}, {13, "RETURN"}, {26, "CTRL/Z"},
               {27, "ESC"},   {127, "DELETE"}, {139, "BACKTAB"}, {150, "PF1"},   {153, "PF4"},    {154, "KP0"},
               {164, "ENT"},  {167, "PER"},    {168, "UP"},     {171, "RIGHT"}, {172, "F1"},     {180, "F9"},
               {181, "F10"},  {184, "F13"},    {186, "HELP"},   {187, "DO"},    {188, "F17"},    {191, "F20"},
               {192, "FIND"}, {193, "INS"},    {197, "NEXT"},   {198, "HOME"},  {199, "END"},    {250, "MOUSE"},
               {65, "A"},     {32, " "},       {200, "\xC8"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    EXPECT_EQ(key$format_name(c.code), c.name);
  }
}

// Every code's name leads back to the code, and no name passes 16 bytes.
TEST_F(KeyTableTest, EveryNameRoundTrips) {
  for (int32_t code = 0; code < 256; ++code) {
    SCOPED_TRACE(code);
    const std::string name = key$format_name(code);
    EXPECT_LE(name.size(), 16u);
    EXPECT_EQ(lookup(name), code) << name;
    EXPECT_EQ(key$format_name(lookup(name)), name);
  }
}

TEST_F(KeyTableTest, LookupForms) {
  const struct {
    const char* text;
    int32_t code;
  } cases[] = {{"", 0},          {"\"x\"", 'x'},  {"'x'", 'x'},  {"return", 13}, {"RETU", 13}, {"backtab", 139},
               {"ctrl/c", 3},    {"tab", 9},      {"right", 171}, {"f10", 181},  {"help", 186}, {"mouse", 250},
               {"\xC8", 200},    {"NOSUCHKEY", 255}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(lookup(c.text), c.code);
  }
}

TEST_F(KeyTableTest, DefaultRoles) {
  const struct {
    int32_t code;
    uint16_t flags;
  } cases[] = {{13, kKeyTerminator},           {27, kKeyBack},   {26, kKeyExit},   {168, kKeyTerminator | kKeyBack},
               {181, kKeyExit},                {186, kKeyHelp},  {172, kKeyTerminator | kKeyHelp},
               {154, kKeyTerminator | kKeyExit}, {150, kKeyTerminator | kKeyGold}, {153, kKeyTerminator | kKeyBlue},
               {170, 0},                       {171, 0},         {169, kKeyTerminator}, {200, kKeyTerminator},
               {219, 0},                       {250, kKeyTerminator}, {511, kKeyTerminator}, {65, 0},
               {1, kKeySession | kKeyParent | kKeyChild}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    EXPECT_EQ(key$entry(c.code).flags, c.flags);
    EXPECT_EQ(key$entry(c.code).code, c.code);
  }
}

TEST_F(KeyTableTest, LastKeyAndTerminator) {
  key$set_terminator(13);
  key$set_last("F5", 2);
  EXPECT_EQ(key$last_code(), 176);
  EXPECT_EQ(key$last_entry(), uint32_t(kKeyTerminator) | (176u << 16));
  EXPECT_EQ(key$terminator(), 176);
  EXPECT_EQ(key$name(), "F5");
  key$set_last("A", 1);  // not a terminator: the terminator stays
  EXPECT_EQ(key$last_code(), 'A');
  EXPECT_EQ(key$terminator(), 176);
}

TEST_F(KeyTableTest, Define) {
  EXPECT_EQ(keys$define("RETURN", "_exit"), 0);
  EXPECT_EQ(key$entry(13).flags, kKeyExit);
  EXPECT_EQ(keys$define("RETURN", ""), 0);  // back to the default
  EXPECT_EQ(key$entry(13).flags, kKeyTerminator);
  EXPECT_EQ(key$entry(13).code, 13);
  EXPECT_EQ(keys$define("F5,F6", "x,_terminator,_back"), 0);
  for (int32_t code : {176, 177}) {
    SCOPED_TRACE(code);
    EXPECT_EQ(key$entry(code).code, 'x');
    EXPECT_EQ(key$entry(code).flags, kKeyTerminator | kKeyBack);
  }
  EXPECT_EQ(keys$define("F7", "RETURN,,_exit"), 0);  // the empty item ends it
  EXPECT_EQ(key$entry(178).code, 13);
  EXPECT_EQ(key$entry(178).flags, 0);
  EXPECT_EQ(keys$define("F7", "_nosuch"), status::UNK_KS_VALUE);
  EXPECT_EQ(keys$define("NOSUCHKEY", "_exit"), status::UNK_KS_VALUE);
  EXPECT_EQ(keys$define("F8", "NOSUCHKEY"), status::UNK_KS_VALUE);
}

TEST_F(KeyTableTest, SaveAndLoad) {
  ASSERT_EQ(keys$define("A", "_help"), 0);
  const auto saved_bytes = keys$save_table();
  const std::string saved(reinterpret_cast<const char*>(saved_bytes.data()), saved_bytes.size());
  EXPECT_EQ(saved.substr(0, 8), std::string("\xDE\xC0\xDD\xBA\x0C\x10\x01\x00", 8));
  keys$init_table();
  EXPECT_EQ(key$entry('A').flags, 0);
  ASSERT_EQ(keys$load_table(saved), 0);
  EXPECT_EQ(key$entry('A').flags, kKeyHelp);
  EXPECT_EQ(keys$save_table(), saved_bytes);  // byte for byte

  std::string longer = saved + '\0', shorter = saved.substr(1), magic = saved, version = saved;
  magic[0] = 'X';
  version[6] = 2;
  for (const std::string* bad : {&longer, &shorter, &magic, &version}) EXPECT_EQ(keys$load_table(*bad), status::BADKEYMAP);
  EXPECT_EQ(key$entry('A').flags, kKeyHelp);  // a refused table changes nothing
  EXPECT_EQ(keys$load_table(""), 0);
  EXPECT_EQ(key$entry('A').flags, 0);
}

TEST_F(KeyTableTest, Vt220Numbers) {
  const struct {
    const char* seq;
    int32_t code;
  } cases[] = {{"\x1b[1~", 192}, {"\x1b[6~", 197},  {"\x1b[11~", 172}, {"\x1b[15~", 176}, {"\x1b[17~", 177},
               {"\x1b[21~", 181}, {"\x1b[23~", 182}, {"\x1b[26~", 185}, {"\x1b[28~", 186}, {"\x1b[29~", 187},
               {"\x1b[31~", 188}, {"\x1b[34~", 191}, {"\x1b[16~", 255}, {"\x1b[7~", 255},  {"\x1b[~", 255},
               {"\x1b[35~", 255}, {"\x1b[x~", 255}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.seq + 1);
    EXPECT_EQ(key$from_escape_sequence(c.seq), c.code);
  }
}

TEST_F(KeyTableTest, TerminalSequences) {
  const struct {
    const char* bytes;
    int32_t code;
    size_t length;
  } cases[] = {
      {"a", 'a', 1},           {"\r", 13, 1},            {"\x7f", 127, 1},         {"\xC8", 200, 1},
      {"\x1b[A", 168, 3},      {"\x1b[B", 169, 3},       {"\x1b[C", 171, 3},       {"\x1b[D", 170, 3},
      {"\x1bOA", 168, 3},      {"\x1bOD", 170, 3},       {"\x1b[1;5C", 171, 6},    {"\x1b[H", 198, 3},
      {"\x1b[F", 199, 3},      {"\x1bOH", 198, 3},       {"\x1bOF", 199, 3},       {"\x1b[7~", 198, 4},
      {"\x1b[8~", 199, 4},     {"\x1b[1~", 198, 4},      {"\x1b[4~", 199, 4},      {"\x1b[2~", 193, 4},      {"\x1b[3~", 194, 4},
      {"\x1b[5~", 196, 4},     {"\x1b[6~", 197, 4},      {"\x1bOP", 172, 3},       {"\x1bOS", 175, 3},
      {"\x1b[1;2P", 172, 6},   {"\x1b[15~", 176, 5},     {"\x1b[24~", 183, 5},     {"\x1b[15;5~", 176, 7},
      {"\x1b[[A", 172, 4},     {"\x1b[[E", 176, 4},      {"\x1b[Z", 139, 3},       {"\x1bOp", 154, 3},
      {"\x1bOy", 163, 3},      {"\x1bOM", 164, 3},       {"\x1bOm", 165, 3},       {"\x1bOl", 166, 3},
      {"\x1bOn", 167, 3},      {"\x1b[A rest", 168, 3},  {"\x1bx", 27, 1},         // Alt+x: ESC, then x
      // Complete sequences no key has are taken whole.
      {"\x1b[99~", 255, 5},    {"\x1b[200~", 255, 6},    {"\x1b[?1u", 255, 5},     {"\x1bOz", 255, 3},
      {"\x1b[[Z", 255, 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::string(c.bytes)));
    const TerminalKey k = decode_terminal_key(c.bytes, true);
    EXPECT_EQ(k.code, c.code);
    EXPECT_EQ(k.length, c.length);
  }
}

// The start of a sequence waits for more bytes; with nothing more to come, its
// ESC is the ESC key.
TEST_F(KeyTableTest, UnfinishedSequences) {
  for (const char* start : {"\x1b", "\x1b[", "\x1bO", "\x1b[1;", "\x1b[15", "\x1b[["}) {
    SCOPED_TRACE(testing::PrintToString(std::string(start)));
    EXPECT_EQ(decode_terminal_key(start, true).length, 0u);
    const TerminalKey k = decode_terminal_key(start, false);
    EXPECT_EQ(k.code, 27);
    EXPECT_EQ(k.length, 1u);
  }
  // A runaway parameter list is not waited on for ever.
  const std::string runaway = "\x1b[" + std::string(100, '1');
  EXPECT_EQ(decode_terminal_key(runaway, true).code, 255);
  EXPECT_EQ(decode_terminal_key(runaway, true).length, runaway.size());
}

}  // namespace
}  // namespace tv::channels
