// Settings-file sections (TVDEV's profile and tools files: [keymap],
// [macros], templates, abbreviations): any text read section by section.
// Every entry has a key, neither key nor value holds a line end or blanks at
// its ends, and the entries written back as a section read back the same
// (entries whose line would read as a section header are left out: no
// writer makes them from a file it read).
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "common/settings_file.h"
#include "fuzz/fuzz_target.h"

namespace {

bool is_header(const std::string& line) {
  size_t b = 0, e = line.size();
  while (b < e && (line[b] == ' ' || line[b] == '\t')) ++b;
  while (e > b && (line[e - 1] == ' ' || line[e - 1] == '\t' || line[e - 1] == '\r')) --e;
  return e - b >= 2 && line[b] == '[' && line[e - 1] == ']';
}

void check(std::string_view text, std::string_view section) {
  using tv::common::ProfileEntry;
  std::vector<ProfileEntry> entries;
  (void)tv::common::profile_parse_section(text, section, &entries);
  std::string written = "[" + std::string(section) + "]\n";
  std::vector<ProfileEntry> kept;
  for (const ProfileEntry& e : entries) {
    const std::string& k = e.first;
    const std::string& v = e.second;
    auto bad_end = [](const std::string& s) {
      return !s.empty() && (s.front() == ' ' || s.front() == '\t' || s.back() == ' ' || s.back() == '\t' ||
                            s.back() == '\r');
    };
    if (k.empty() || k.find('\n') != std::string::npos || v.find('\n') != std::string::npos || bad_end(k) ||
        bad_end(v) || k.find('=') != std::string::npos) {
      std::fprintf(stderr, "settings section: malformed entry\n");
      std::abort();
    }
    const std::string line = k + "=" + v;
    if (is_header(line)) continue;
    written += line + "\n";
    kept.push_back(e);
  }
  std::vector<ProfileEntry> again;
  (void)tv::common::profile_parse_section(written, section, &again);
  if (again != kept) {
    std::fprintf(stderr, "settings section: written form reads back differently\n");
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  for (const char* section : {"keymap", "Macros", "user abbreviations", ""}) check(text, section);
  return 0;
}
