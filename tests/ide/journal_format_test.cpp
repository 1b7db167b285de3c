// The keystroke journal's conversions, byte for byte against the expected
// files in tests/ide/journal/: a recorded binary journal to its text form,
// and a hand-written text journal to the binary form; plus the key-name
// table, the header layout and the playback and recording rules.
// TV_JOURNAL_WRITE=1 rewrites the expected files (then read them by eye).
#include "ide/editor/journal_format.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <fstream>
#include <iterator>

namespace tv::ide {
namespace {

std::string data_path(const std::string& name) { return std::string(TV_IDE_TEST_DATA) + "/journal/" + name; }

std::string read_data(const std::string& name) {
  std::ifstream in(data_path(name), std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void expect_file(const std::string& name, const std::string& got) {
  if (std::getenv("TV_JOURNAL_WRITE") != nullptr) std::ofstream(data_path(name), std::ios::binary) << got;
  EXPECT_EQ(got, read_data(name)) << name;
}

class JournalFormat : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* tz = std::getenv("TZ");
    saved_tz_ = tz != nullptr ? tz : "";
    had_tz_ = tz != nullptr;
    ::setenv("TZ", "UTC", 1);
    ::tzset();
  }
  void TearDown() override {
    if (had_tz_) ::setenv("TZ", saved_tz_.c_str(), 1);
    else ::unsetenv("TZ");
    ::tzset();
  }
  std::string saved_tz_;
  bool had_tz_ = false;
};

JournalEvent key(uint32_t message, uint32_t vk, uint32_t time, bool extended = false) {
  const uint32_t scan = journal_scan_code(vk);
  return {message, (scan << 8) | vk, scan | (extended ? 0x8000u : 0u), time};
}
JournalEvent mouse(uint32_t message, int32_t x, int32_t y, uint32_t time) {
  return {message, uint32_t(x), uint32_t(y), time};
}

JournalHeader recorded_header() {
  JournalHeader h;
  const uint32_t placement[11] = {44, 0, 1, uint32_t(-1), uint32_t(-1), uint32_t(-1), uint32_t(-1), 10, 20, 810, 620};
  std::copy(std::begin(placement), std::end(placement), h.placement);
  h.screen_width = 1280;
  h.screen_height = 1024;
  h.dpi_x = h.dpi_y = 96;
  h.created = 1798453800;   // Dec 28, 2026 10:30 UTC
  h.build = "024.10";
  h.caption_font.face = "DejaVuSans";
  h.caption_font.height = -12;
  return h;
}

// A session: a click, "Ab" typed, a move, "cd", the Left arrow, Shift held
// across a move then F3, Ctrl+S, Alt+F, and "x{" with Return.
std::vector<JournalEvent> recorded_events() {
  return {
      mouse(kJnMouseMove, 100, 200, 1000), mouse(kJnLButtonDown, 100, 200, 1010), mouse(kJnLButtonUp, 100, 200, 1050),
      key(kJnKeyDown, 16, 1100), key(kJnKeyDown, 'A', 1110), {kJnChar, 'A', 0, 1111}, key(kJnKeyUp, 'A', 1120),
      key(kJnKeyUp, 16, 1130), key(kJnKeyDown, 'B', 1140), key(kJnKeyUp, 'B', 1150),
      mouse(kJnMouseMove, 300, 200, 1300), mouse(kJnMouseMove, 300, 200, 1310),   // the second one is dropped
      key(kJnKeyDown, 'C', 1400), key(kJnKeyUp, 'C', 1410), key(kJnKeyDown, 'D', 1420), key(kJnKeyUp, 'D', 1430),
      key(kJnKeyDown, 37, 1500, true), key(kJnKeyUp, 37, 1510, true),
      key(kJnKeyDown, 161, 1600), mouse(kJnMouseMove, 310, 210, 1650), key(kJnKeyDown, 114, 1700),
      key(kJnKeyUp, 114, 1710), key(kJnKeyUp, 161, 1720),
      key(kJnKeyDown, 17, 1800), key(kJnKeyDown, 'S', 1810), key(kJnKeyUp, 'S', 1820), key(kJnKeyUp, 17, 1830),
      key(kJnSysKeyDown, 18, 1900), key(kJnSysKeyDown, 'F', 1910), key(kJnSysKeyUp, 'F', 1920),
      key(kJnKeyUp, 18, 1930),
      key(kJnKeyDown, 'X', 2000), key(kJnKeyUp, 'X', 2010), key(kJnKeyDown, 16, 2020), key(kJnKeyDown, 219, 2030),
      key(kJnKeyUp, 219, 2040), key(kJnKeyUp, 16, 2050), key(kJnKeyDown, 13, 2060), key(kJnKeyUp, 13, 2070),
  };
}

TEST_F(JournalFormat, BinaryToTextByteExact) {
  const std::string binary = write_binary_journal(recorded_header(), recorded_events());
  ASSERT_EQ(binary.size(), kJournalHeaderSize + kJournalEventSize * recorded_events().size());
  expect_file("recorded.jnl", binary);
  JournalHeader header;
  std::vector<JournalEvent> events;
  ASSERT_TRUE(read_binary_journal(read_data("recorded.jnl"), &header, &events));
  ASSERT_EQ(events.size(), recorded_events().size());
  const std::string text = journal_to_text(header, events, "Linux 6.1 x86_64");
  expect_file("recorded.jtx", text);
  // What the edge cases say, seen in the text: the click is one line, a move
  // ends the typed text before it, typed letters come before the arrow's
  // press, and RSHIFT held across a move is written raw.
  for (const char* want : {"\nCLICK: x=100, y=200, time=11\nType: Ab\nMOUSEMOVE: x=300, y=200",
                           "\nType: cd\nPress: EXTENDED {left}", "\nKEYDOWN: scan=54, vk=RSHIFT, time=",
                           "\nKEYUP: scan=54, vk=RSHIFT", "\nPress: CONTROL s", "\nPress: ALT f",
                           "\nType: x\\{{return}\n"}) {
    SCOPED_TRACE(want);
    EXPECT_NE(text.find(want), std::string::npos);
  }
}

TEST_F(JournalFormat, TextToBinaryByteExact) {
  JournalHeader header;
  std::vector<JournalEvent> events;
  journal_from_text(read_data("hand.jtx"), &header, &events);
  expect_file("hand.jnl", write_binary_journal(header, events));
  EXPECT_EQ(header.created, 1798453800u);
  EXPECT_EQ(header.build, "024.10");
  EXPECT_EQ(header.screen_width, 1280);
  EXPECT_EQ(header.dpi_y, 96);
  EXPECT_EQ(header.os_size, 0u);   // no "// osvi:" line
  // The click reads back as a move, a button-down and a button-up 1 ms apart;
  // "Hi" types Shift down, H, Shift up, then i.
  const uint32_t sh = journal_scan_code(16);
  const JournalEvent want[] = {
      {kJnMouseMove, 10, 20, 1}, {kJnLButtonDown, 10, 20, 2}, {kJnLButtonUp, 10, 20, 3},
      {kJnKeyDown, (sh << 8) | 16, sh, 5}, key(kJnKeyDown, 'H', 6), key(kJnKeyUp, 'H', 7),
      {kJnKeyUp, (sh << 8) | 16, sh, 8}, key(kJnKeyDown, 'I', 9), key(kJnKeyUp, 'I', 10),
  };
  ASSERT_GE(events.size(), std::size(want));
  for (size_t i = 0; i < std::size(want); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(events[i].message, want[i].message);
    EXPECT_EQ(events[i].param_l, want[i].param_l);
    EXPECT_EQ(events[i].param_h, want[i].param_h);
    EXPECT_EQ(events[i].time, want[i].time);
  }
}

// Text written by the writer reads back to the same keys: the "Press:" and
// "Type:" spellings are shared by both sides.
TEST_F(JournalFormat, WrittenTextReadsBackToTheSameKeys) {
  const std::string text = journal_to_text(recorded_header(), recorded_events(), "x");
  JournalHeader header;
  std::vector<JournalEvent> events;
  journal_from_text(text, &header, &events);
  EXPECT_EQ(encode_journal_header(header), encode_journal_header(recorded_header()));
  auto keys_of = [](const std::vector<JournalEvent>& in) {
    std::vector<std::pair<uint32_t, uint32_t>> out;   // (down?, vk) of key events
    for (const JournalEvent& e : in)
      if (e.message >= kJnKeyDown && e.message <= kJnSysKeyUp && e.message != kJnChar)
        out.emplace_back(e.message == kJnKeyDown || e.message == kJnSysKeyDown, e.param_l & 0xFF);
    return out;
  };
  EXPECT_EQ(keys_of(events), keys_of(recorded_events()));
}

TEST_F(JournalFormat, KeyNamesBothWays) {
  EXPECT_EQ(journal_key_name_count(), 113u);
  struct Case {
    const char* name;
    uint32_t vk;
  } cases[] = {{"F3", 114}, {"RSHIFT", 161}, {"RETURN", 13}, {"A", 65}, {"7", 55}, {" ", 32}, {";", 186},
               {"'", 222}, {"KANA", 21}, {"HANJA", 25}, {"OEM_CLEAR", 254}, {"NUMPAD9", 105}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(journal_key_name(c.vk), c.name);
    EXPECT_EQ(journal_key_code(c.name), c.vk);
  }
  EXPECT_EQ(journal_key_code("hangul"), 21u);
  EXPECT_EQ(journal_key_code("space"), 32u);
  EXPECT_EQ(journal_key_code("nosuch"), 0u);
  EXPECT_EQ(journal_key_name(7), "");
}

TEST_F(JournalFormat, HeaderLayoutAndRules) {
  const std::string bytes = encode_journal_header(recorded_header());
  ASSERT_EQ(bytes.size(), 892u);
  EXPECT_EQ(bytes[0], 44);
  EXPECT_EQ(static_cast<unsigned char>(bytes[44]) | static_cast<unsigned char>(bytes[45]) << 8, 1280);
  EXPECT_EQ(bytes.substr(72, 7), std::string("024.10\0", 7));
  EXPECT_EQ(static_cast<unsigned char>(bytes[328]), 148);
  EXPECT_EQ(static_cast<unsigned char>(bytes[476]) | static_cast<unsigned char>(bytes[477]) << 8, 340);
  EXPECT_EQ(static_cast<unsigned char>(bytes[816]), 76);
  JournalHeader back;
  ASSERT_TRUE(decode_journal_header(bytes, &back));
  EXPECT_EQ(encode_journal_header(back), bytes);
  EXPECT_FALSE(decode_journal_header(bytes.substr(0, 891), &back));
  JournalHeader h = recorded_header();
  EXPECT_EQ(journal_dpi_refusal(h, 96, 96), "");
  EXPECT_EQ(journal_dpi_refusal(h, 120, 120),
            "The journal was recorded with small fonts (96,96) and this pc is set for large fonts(120,120).\n\t"
            "Please set your system to small fonts and then try again.");
  EXPECT_TRUE(journal_stops_recording(key(kJnKeyDown, 3, 0)));
  EXPECT_FALSE(journal_stops_recording(key(kJnKeyUp, 3, 0)));
  // A torn last record is left out.
  std::vector<JournalEvent> events;
  ASSERT_TRUE(read_binary_journal(bytes + std::string(30, '\0'), &h, &events));
  EXPECT_EQ(events.size(), 1u);
}

}  // namespace
}  // namespace tv::ide
