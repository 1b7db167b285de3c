// The console colours' keys, defaults and derivations, and their reading
// and writing (see console_colors.h).
#include "gui/console_colors.h"

#include <cstdio>

#include "channels/sarray.h"
#include "common/settings_file.h"

namespace tv::gui {

namespace {

enum class Derive { kNone, kSame, kInverse };

struct ColourKey {
  const char* key;
  const char* fallback;  // "RRGGBB"
  Derive derive;
  int source;  // the colour it derives from when absent
};

// The table of the 36 colours, in index order.
constexpr ColourKey kColours[kConsoleColours] = {
    {"active title", "FF8080", Derive::kNone, 0},
    {"inactive title", "959595", Derive::kNone, 0},
    {"active caption", "FFFFFF", Derive::kNone, 0},
    {"inactive caption", "DADADA", Derive::kNone, 0},
    {"background", "FEFEFF", Derive::kNone, 0},
    {"text", "008043", Derive::kInverse, 4},
    {"message error background", "FFFFFF", Derive::kInverse, 7},
    {"message info background", "E5FFE5", Derive::kInverse, 6},
    {"input dialog background", "FFFF80", Derive::kNone, 0},
    {"input prompt", "FF0000", Derive::kSame, 4},
    {"input text", "0000FF", Derive::kNone, 0},
    {"input blink text", "0000FF", Derive::kInverse, 9},
    {"menu heading", "FFB0D8", Derive::kInverse, 10},
    {"request button text", "FFFFFF", Derive::kNone, 0},
    {"input screen prompt background", "FFFF80", Derive::kInverse, 15},
    {"request button background", "400040", Derive::kNone, 0},
    {"status message listbox background", "F0F0F0", Derive::kInverse, 13},
    {"status message text", "FFFFFF", Derive::kNone, 0},
    {"status message background", "1A00FF", Derive::kNone, 0},
    {"program name", "FFFFFF", Derive::kInverse, 17},
    {"menu text", "000000", Derive::kSame, 4},
    {"menu background", "F1C69E", Derive::kNone, 0},
    {"menu heading text background", "00FFFF", Derive::kSame, 5},
    {"menu highlighted text", "B87207", Derive::kNone, 0},
    {"menu highlighted background", "FFFFA8", Derive::kSame, 21},
    {"menu bar", "000080", Derive::kInverse, 20},
    {"menu item bar", "B7AE97", Derive::kInverse, 21},
    {"input screen text", "00FF00", Derive::kSame, 20},
    {"input screen text background", "000000", Derive::kSame, 20},
    {"input area text", "000000", Derive::kSame, 5},
    {"input area background", "CBDFFE", Derive::kSame, 4},
    {"input area blink", "FFFF80", Derive::kSame, 5},
    {"dialog box text", "000000", Derive::kSame, 4},
    {"dialog box background", "ACCCFD", Derive::kInverse, 1},
    {"anchor text", "0000FF", Derive::kNone, 0},
    {"visited anchor text", "CB5A34", Derive::kNone, 0},
};

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// "RRGGBB" as 0x00BBGGRR; false when the text is not six hexadecimal digits.
bool parse(std::string_view text, uint32_t* colour) {
  if (text.size() < 6) return false;
  int v[6];
  for (int i = 0; i < 6; ++i)
    if ((v[i] = hex_digit(text[static_cast<size_t>(i)])) < 0) return false;
  const uint32_t r = static_cast<uint32_t>(v[0] * 16 + v[1]), g = static_cast<uint32_t>(v[2] * 16 + v[3]),
                 b = static_cast<uint32_t>(v[4] * 16 + v[5]);
  *colour = r | (g << 8) | (b << 16);
  return true;
}

}  // namespace

std::string_view colors$key(int index) { return kColours[index].key; }

uint32_t colors$default(int index) {
  uint32_t c = 0;
  (void)parse(kColours[index].fallback, &c);
  return c;
}

void colors$load(const std::string& path) {
  uint32_t* table = channels::color_table();
  bool present[kConsoleColours] = {};
  for (int i = 0; i < kConsoleColours; ++i) {
    // Read as into a buffer of 7 bytes: six characters at most.
    const std::string value = common::profile_read(path, "colors", kColours[i].key, "XXXXXX").substr(0, 6);
    uint32_t c = 0;
    // A value that is no colour counts as absent, like a missing one.
    present[i] = value != "XXXXXX" && parse(value, &c);
    table[i] = present[i] ? c : colors$default(i);
  }
  // Only colours the file holds act as sources.
  for (int i = 0; i < kConsoleColours; ++i) {
    const ColourKey& k = kColours[i];
    if (present[i] || k.derive == Derive::kNone || !present[k.source]) continue;
    table[i] = k.derive == Derive::kSame ? table[k.source] : (~table[k.source] & 0xFFFFFFu);
  }
}

int colors$save(const std::string& path) {
  const uint32_t* table = channels::color_table();
  int first = 0;
  for (int i = 0; i < kConsoleColours; ++i) {
    char text[8];
    std::snprintf(text, sizeof text, "%02X%02X%02X", table[i] & 0xFF, (table[i] >> 8) & 0xFF, (table[i] >> 16) & 0xFF);
    const int st = common::profile_write(path, "colors", kColours[i].key, text);
    if (first == 0) first = st;
  }
  return first;
}

}  // namespace tv::gui
