// The small shared routines: symbol references and types, the program comment,
// screen rectangles, name characters, the command word, the ring cache and the
// cluster row key.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/process.h"
#include "runtime/descriptor.h"
#include "runtime/ring_cache.h"
#include "runtime/shared_routines.h"

namespace tv::runtime {
namespace {

// A fake symbol area: records whose byte 0 is the own dtype and byte 1 the name
// record's dtype.
char sct[256];
char predefined[86 * 4];
std::string set_name, set_value;

SymbolAreaHooks fake_symbols() {
  SymbolAreaHooks h;
  h.program_symbol_area = [] { return sct; };
  h.predefined_table = [] { return predefined; };
  h.own_dtype = [](const void* rec) { return static_cast<const uint8_t*>(rec)[0]; };
  h.name_dtype = [](const void* rec) { return static_cast<const uint8_t*>(rec)[1]; };
  h.symbol_set = [](const char* name, const char* value, int32_t n) {
    set_name = name;
    set_value.assign(value, size_t(n));
    return 77;
  };
  return h;
}

TEST(SymbolRoutines, AddressAndDtype) {
  set_symbol_area_hooks(fake_symbols());
  EXPECT_EQ(symbol$address(0), sct);
  EXPECT_EQ(symbol$address(40), sct + 40);
  EXPECT_EQ(symbol$address(100'000'001), predefined + 86);    // row 1
  EXPECT_EQ(symbol$address(100'000'003), predefined + 3 * 86);

  struct Case {
    uint8_t own, name;
    int dtype;
    int32_t last_name;
  } cases[] = {
      {1, 2, 1, -1},  // own byte wins; last name dtype untouched (-1: not checked)
      {0, 2, 2, 2},
      {0, 0, 3, 0},   // neither: STRING, last name dtype 0
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << int(c.own) << "/" << int(c.name));
    sct[16] = char(c.own);
    sct[17] = char(c.name);
    EXPECT_EQ(symbol$dtype(16), c.dtype);
    if (c.last_name >= 0) {
      EXPECT_EQ(last_name_dtype(), c.last_name);
    }
  }
  predefined[86 * 2] = 0;
  predefined[86 * 2 + 1] = 1;
  EXPECT_EQ(symbol$dtype(100'000'002), 1);
  set_symbol_area_hooks({});
  EXPECT_EQ(symbol$address(5), nullptr);
}

TEST(SymbolRoutines, ProgramCommentKeeps4095AndSetsTheProcessSymbol) {
  set_symbol_area_hooks(fake_symbols());
  std::string text(5000, 'c');
  EXPECT_EQ(symbol$save_comment(int32_t(text.size()), text.c_str()), 77);
  EXPECT_EQ(program_comment_length(), 4095);
  EXPECT_EQ(std::strlen(program_comment()), 4095u);
  char expected[32];
  std::snprintf(expected, sizeof expected, "comment_%08u", platform::current_pid());
  EXPECT_EQ(set_name, expected);
  EXPECT_EQ(set_value.size(), 4095u);
  EXPECT_EQ(symbol$save_comment(-3, "ignored"), 77);
  EXPECT_EQ(program_comment_length(), 0);
  EXPECT_EQ(set_value, "");
  set_symbol_area_hooks({});
}

bool frame = false;
ConsoleScreen screen_25x80() { return ConsoleScreen{25, 80, frame}; }

TEST(ScreenRegion, Normalize) {
  set_console_screen_reader(screen_25x80);
  struct Case {
    bool frame;
    ScreenRegion in, out;
  } cases[] = {
      {false, {5, 10, 2, 3}, {2, 3, 5, 10}},
      {false, {0, 0, 0, 0}, {1, 1, 25, 80}},
      {false, {3, 4, 99, 200}, {3, 4, 25, 80}},
      {true, {1, 1, 25, 80}, {3, 1, 22, 80}},
      {true, {0, 5, 0, 0}, {3, 1, 22, 5}},  // columns swapped first, then 0 becomes 1
      {true, {21, 1, 24, 80}, {22, 1, 22, 80}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.in.first_row << "," << c.in.first_column << "," << c.in.last_row << ","
                                      << c.in.last_column << " frame " << c.frame);
    frame = c.frame;
    ScreenRegion r = c.in;
    screen$normalize_region(&r);
    EXPECT_EQ(r.first_row, c.out.first_row);
    EXPECT_EQ(r.first_column, c.out.first_column);
    EXPECT_EQ(r.last_row, c.out.last_row);
    EXPECT_EQ(r.last_column, c.out.last_column);
  }
  set_console_screen_reader(nullptr);
}

TEST(NameChars, Table) {
  for (int c = 0; c < 256; c++) {
    bool expected = std::strchr("$%._", c) != nullptr && c != 0;
    expected = expected || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    EXPECT_EQ(is_name_char(c), expected ? 1 : 0) << c;
  }
  EXPECT_EQ(is_name_char('-'), 0);
  EXPECT_EQ(is_name_char('#'), 0);
  EXPECT_EQ(is_name_char(' '), 0);
  EXPECT_EQ(is_name_char(-1), 0);
}

TEST(CommandWord, BeginsWith) {
  DESC_S command;
  descriptor_init(&command);
  set_current_command_text(&command);
  struct Case {
    const char* command;
    const char* word;
    int result;
    int32_t position;
  } cases[] = {
      {"$debug on", "$DEBUG", 1, 8},
      {"$debug    on", "$debug", 1, 11},
      {"$stats on", "$stats on", 1, 10},  // the whole text
      {"$show all", "$show", 1, 7},
      {"$debug", "$debug on", 0, 0},      // word longer than the text
      {"$list stats", "$lisp", 0, 0},
      {"", "$x", 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.command << " / " << c.word);
    ASSERT_EQ(str$copy_text(&command, int32_t(std::strlen(c.command)), c.command), 0);
    int32_t position = -1;
    EXPECT_EQ(command$begins_with(&position, c.word), c.result);
    EXPECT_EQ(position, c.position);
  }
  set_current_command_text(nullptr);
  int32_t position = -1;
  EXPECT_EQ(command$begins_with(&position, "$x"), 0);
  EXPECT_EQ(position, 0);
  str$free(&command);
}

std::vector<intptr_t> released;
int built = 0;

TEST(RingCache, KeepsTheMostRecentAndReleasesTheOldest) {
  released.clear();
  built = 0;
  int64_t sids[8] = {};
  void* objects[8] = {};
  RingCache cache{8, [](void* o) { released.push_back(reinterpret_cast<intptr_t>(o)); },
                  [](DESC_S*) -> void* { return reinterpret_cast<void*>(intptr_t(1000 + built++)); }, sids,
                  objects, 0};
  std::vector<DESC_S> keys(9);
  for (int i = 0; i < 9; i++) {
    std::string text = "key" + std::to_string(i);
    descriptor_init(&keys[size_t(i)]);
    ASSERT_EQ(str$copy_text(&keys[size_t(i)], int32_t(text.size()), text.c_str()), 0);
  }
  for (int i = 0; i < 8; i++) ring_cache$put(&keys[size_t(i)], reinterpret_cast<void*>(intptr_t(i + 1)), &cache);
  EXPECT_TRUE(released.empty());
  ring_cache$put(&keys[8], reinterpret_cast<void*>(intptr_t(9)), &cache);
  EXPECT_EQ(released, (std::vector<intptr_t>{1}));  // the oldest went

  // Lookups find objects by SID, also through another descriptor with the same SID.
  EXPECT_EQ(ring_cache_lookup(&keys[3], &cache), reinterpret_cast<void*>(intptr_t(4)));
  DESC_S same;
  descriptor_init(&same);
  ASSERT_EQ(str$copy(&same, &keys[5], 0), 0);
  EXPECT_EQ(ring_cache_lookup(&same, &cache), reinterpret_cast<void*>(intptr_t(6)));
  EXPECT_EQ(built, 0);
  // A miss builds and stores (evicting the slot after the current one).
  void* fresh = ring_cache_lookup(&keys[0], &cache);
  EXPECT_EQ(fresh, reinterpret_cast<void*>(intptr_t(1000)));
  EXPECT_EQ(built, 1);
  EXPECT_EQ(ring_cache_lookup(&keys[0], &cache), fresh);
  EXPECT_EQ(built, 1);
  for (DESC_S& k : keys) str$free(&k);
  str$free(&same);
}

int32_t alias_of(int32_t c) { return c == 4 ? 2 : (c == 2 ? 9 : 0); }
bool rows_of(int32_t c, int32_t* count, int32_t* current) {
  if (c == 9) {
    *count = 12;
    *current = 7;
    return true;
  }
  if (c == 5) {
    *count = 0;
    *current = 0;
    return true;
  }
  return false;
}

TEST(ClusterRowText, FollowsAliasesAndKeysByRowNumber) {
  set_cluster_row_hooks({alias_of, rows_of});
  DESC_S d;
  descriptor_init(&d);
  ASSERT_EQ(cluster$current_row_text(4, &d), 0);  // 4 -> 2 -> 9
  ASSERT_EQ(d.length, 4);
  int32_t row = 0;
  std::memcpy(&row, d.text, 4);
  EXPECT_EQ(row, 7);
  int64_t sid = d.SID;
  EXPECT_NE(sid, 0);
  ASSERT_EQ(cluster$current_row_text(9, &d), 0);
  EXPECT_NE(d.SID, sid);  // a fresh SID each time
  ASSERT_EQ(cluster$current_row_text(5, &d), 0);  // no rows: empty text
  EXPECT_EQ(d.length, 0);
  EXPECT_EQ(d.SID, 0);
  set_cluster_row_hooks({});
  str$free(&d);
}

}  // namespace
}  // namespace tv::runtime
