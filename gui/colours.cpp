// The colour table's settings and the small ini reader and writer behind them.
#include "gui/colours.h"

#include <strings.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <vector>

#include "console/sarray.h"

namespace tv::gui {

namespace {

struct ColourKey {
  const char* key;
  const char* fallback;
  int source;    // -1 none
  bool inverse;  // the source's 24 bits inverted
};

constexpr ColourKey kColours[36] = {
    {"active title", "FF8080", -1, false},
    {"inactive title", "959595", -1, false},
    {"active caption", "FFFFFF", -1, false},
    {"inactive caption", "DADADA", -1, false},
    {"background", "FEFEFF", -1, false},
    {"text", "008043", 4, true},
    {"message error background", "FFFFFF", 7, true},
    {"message info background", "E5FFE5", 6, true},
    {"input dialog background", "FFFF80", -1, false},
    {"input prompt", "FF0000", 4, false},
    {"input text", "0000FF", -1, false},
    {"input blink text", "0000FF", 9, true},
    {"menu heading", "FFB0D8", 10, true},
    {"request button text", "FFFFFF", -1, false},
    {"input screen prompt background", "FFFF80", 15, true},
    {"request button background", "400040", -1, false},
    {"status message listbox background", "F0F0F0", 13, true},
    {"status message text", "FFFFFF", -1, false},
    {"status message background", "1A00FF", -1, false},
    {"program name", "FFFFFF", 17, true},
    {"menu text", "000000", 4, false},
    {"menu background", "F1C69E", -1, false},
    {"menu heading text background", "00FFFF", 5, false},
    {"menu highlighted text", "B87207", -1, false},
    {"menu highlighted background", "FFFFA8", 21, false},
    {"menu bar", "000080", 20, true},
    {"menu item bar", "B7AE97", 21, true},
    {"input screen text", "00FF00", 20, false},
    {"input screen text background", "000000", 20, false},
    {"input area text", "000000", 5, false},
    {"input area background", "CBDFFE", 4, false},
    {"input area blink", "FFFF80", 5, false},
    {"dialog box text", "000000", 4, false},
    {"dialog box background", "ACCCFD", 1, true},
    {"anchor text", "0000FF", -1, false},
    {"visited anchor text", "CB5A34", -1, false},
};

// "RRGGBB" to the colour word (red in the low byte); false for another text.
bool parse_rgb(const std::string& text, uint32_t* out) {
  unsigned r = 0, g = 0, b = 0;
  if (text.size() < 6 || std::sscanf(text.c_str(), "%02X%02X%02X", &r, &g, &b) != 3) return false;
  *out = r | (g << 8) | (b << 16);
  return true;
}

std::string trim(const std::string& s) {
  const size_t a = s.find_first_not_of(" \t\r");
  if (a == std::string::npos) return {};
  const size_t b = s.find_last_not_of(" \t\r");
  return s.substr(a, b - a + 1);
}

bool same(std::string_view a, std::string_view b) {
  return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace

std::string read_setting(const std::string& file, std::string_view section, std::string_view key,
                         std::string_view fallback) {
  std::ifstream in(file);
  std::string line;
  bool inside = false;
  while (std::getline(in, line)) {
    const std::string t = trim(line);
    if (t.empty() || t[0] == ';') continue;
    if (t.front() == '[' && t.back() == ']') {
      inside = same(trim(t.substr(1, t.size() - 2)), section);
      continue;
    }
    const size_t eq = t.find('=');
    if (inside && eq != std::string::npos && same(trim(t.substr(0, eq)), key)) return trim(t.substr(eq + 1));
  }
  return std::string(fallback);
}

bool write_setting(const std::string& file, std::string_view section, std::string_view key, std::string_view value) {
  std::vector<std::string> lines;
  {
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line)) lines.push_back(line);
  }
  const std::string entry = std::string(key) + "=" + std::string(value);
  int section_at = -1;
  bool inside = false;
  for (size_t i = 0; i < lines.size(); ++i) {
    const std::string t = trim(lines[i]);
    if (!t.empty() && t.front() == '[' && t.back() == ']') {
      if (inside) break;
      inside = same(trim(t.substr(1, t.size() - 2)), section);
      if (inside) section_at = static_cast<int>(i);
      continue;
    }
    const size_t eq = t.find('=');
    if (inside && eq != std::string::npos && same(trim(t.substr(0, eq)), key)) {
      lines[i] = entry;
      section_at = -2;
      break;
    }
  }
  if (section_at == -1) {
    lines.push_back("[" + std::string(section) + "]");
    lines.push_back(entry);
  } else if (section_at >= 0) {
    lines.insert(lines.begin() + section_at + 1, entry);
  }
  std::ofstream out(file, std::ios::trunc);
  for (const std::string& l : lines) out << l << "\n";
  return static_cast<bool>(out);
}

void load_colors(const std::string& settings_file) {
  uint32_t* table = console::color_table();
  bool present[36] = {};
  for (int i = 0; i < 36; ++i) {
    const std::string text = settings_file.empty() ? std::string("XXXXXX")
                                                   : read_setting(settings_file, "colors", kColours[i].key, "XXXXXX");
    present[i] = text != "XXXXXX" && parse_rgb(text, &table[i]);
    if (!present[i]) (void)parse_rgb(kColours[i].fallback, &table[i]);
  }
  for (int i = 0; i < 36; ++i) {
    const int s = kColours[i].source;
    if (present[i] || s < 0 || !present[s]) continue;
    table[i] = kColours[i].inverse ? (~table[s] & 0xFFFFFF) : table[s];
  }
}

bool save_colors(const std::string& settings_file) {
  const uint32_t* table = console::color_table();
  bool ok = true;
  for (int i = 0; i < 36; ++i) {
    char text[8];
    std::snprintf(text, sizeof text, "%02X%02X%02X", table[i] & 0xFF, (table[i] >> 8) & 0xFF, (table[i] >> 16) & 0xFF);
    ok = write_setting(settings_file, "colors", kColours[i].key, text) && ok;
  }
  return ok;
}

}  // namespace tv::gui
