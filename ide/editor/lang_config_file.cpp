// Reading and writing the ini form of a language configuration.
#include "ide/editor/lang_config_file.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <strings.h>
#include <vector>

#include "ide/editor/edit_messages.h"
#include "platform/file.h"
#include "platform/file_replace.h"

namespace tv::ide {

namespace {

constexpr size_t kClassLimit = 4096;      // bytes of a character class read
constexpr size_t kKeywordLimit = 32760;   // bytes of [Keywords] read
constexpr size_t kFaceLimit = 32;

// Blanks, tabs and carriage returns at either end are not part of a name
// or a value (a CR LF file may carry a stray CR).
std::string_view trim(std::string_view s) {
  auto space = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
  while (!s.empty() && space(s.front())) s.remove_prefix(1);
  while (!s.empty() && space(s.back())) s.remove_suffix(1);
  return s;
}

bool same(std::string_view a, std::string_view b) {
  return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

// The file as sections of raw lines, in order.
struct Section {
  std::string name;
  std::vector<std::string_view> lines;
  size_t bytes = 0;
};

struct Profile {
  std::vector<Section> sections;

  const Section* find(std::string_view name) const {
    for (const Section& s : sections)
      if (same(s.name, name)) return &s;
    return nullptr;
  }
  // The value of a key ("key=value", both sides trimmed), or nullptr.
  bool get(std::string_view section, std::string_view key, std::string_view* value) const {
    const Section* s = find(section);
    if (!s) return false;
    for (std::string_view line : s->lines) {
      const size_t eq = line.find('=');
      if (eq == std::string_view::npos) continue;
      if (same(trim(line.substr(0, eq)), key)) {
        *value = trim(line.substr(eq + 1));
        return true;
      }
    }
    return false;
  }
  int32_t get_int(std::string_view section, std::string_view key, int32_t fallback) const {
    std::string_view v;
    if (!get(section, key, &v) || v.empty()) return fallback;
    const std::string s(v);
    char* end = nullptr;
    const long n = std::strtol(s.c_str(), &end, 10);
    if (end == s.c_str()) return fallback;
    return static_cast<int32_t>(std::clamp<long>(n, INT32_MIN, INT32_MAX));
  }
};

Profile parse(std::string_view text) {
  Profile p;
  Section* current = nullptr;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(at, end - at);
    at = end + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    const std::string_view t = trim(line);
    if (t.size() >= 2 && t.front() == '[' && t.back() == ']') {
      p.sections.push_back(Section{std::string(trim(t.substr(1, t.size() - 2))), {}, 0});
      current = &p.sections.back();
      continue;
    }
    if (current && !t.empty()) {
      current->lines.push_back(line);
      current->bytes += line.size() + 1;
    }
  }
  return p;
}

// "r,g,b" as an RGB word; false when it is not three numbers.
bool parse_rgb(std::string_view v, uint32_t* out) {
  int r, g, b;
  const std::string s(v);
  if (std::sscanf(s.c_str(), "%d , %d , %d", &r, &g, &b) != 3) return false;
  *out = rgb(static_cast<uint32_t>(std::clamp(r, 0, 255)), static_cast<uint32_t>(std::clamp(g, 0, 255)),
             static_cast<uint32_t>(std::clamp(b, 0, 255)));
  return true;
}

std::string format_rgb(uint32_t c) {
  char text[32];
  std::snprintf(text, sizeof text, "%u,%u,%u", c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF);
  return text;
}

const char* const kReserved[] = {"ColorGroups", "Font", "Editor", "Parser", "Keywords"};

}  // namespace

void ReadLanguageText(std::string_view text, SECEditLangConfig::Contents* c) {
  const Profile p = parse(text);

  // Colour groups, replaced or appended by display name.
  const int32_t groups = std::clamp(p.get_int("ColorGroups", "NumGroups", 0), 0, 1000);
  for (int32_t i = 1; i <= groups; ++i) {
    char key[32];
    std::snprintf(key, sizeof key, "Group%d", i);
    std::string_view section;
    if (!p.get("ColorGroups", key, &section) || section.empty()) continue;
    ColorGroup g;
    std::string_view v;
    g.name = p.get(section, "DisplayName", &v) ? std::string(v) : std::string(section);
    g.configurable = p.get_int(section, "Configurable", 1) != 0;
    const bool has_fore = p.get(section, "Foreground", &v) && parse_rgb(v, &g.foreground);
    if (!has_fore) g.foreground = rgb(0, 0, 0);
    g.fore_automatic = !has_fore || p.get_int(section, "ForeColorAutomatic", 0) != 0;
    const bool has_back = p.get(section, "Background", &v) && parse_rgb(v, &g.background);
    if (!has_back) g.background = rgb(255, 255, 255);
    g.back_automatic = !has_back || p.get_int(section, "BackColorAutomatic", 0) != 0;
    auto it = std::find_if(c->groups.begin(), c->groups.end(), [&](const ColorGroup& x) { return x.name == g.name; });
    if (it != c->groups.end())
      *it = g;
    else
      c->groups.push_back(g);
  }
  auto group_index = [&](std::string_view name) -> int {
    for (size_t i = 0; i < c->groups.size(); ++i)
      if (c->groups[i].name == name) return static_cast<int>(i);
    return -1;
  };

  std::string_view v;
  if (p.get("Font", "FaceName", &v)) c->face_name = std::string(v.substr(0, kFaceLimit));
  c->point_size = p.get_int("Font", "Size", c->point_size);
  c->style_italic = p.get_int("Font", "Italic", c->style_italic);
  c->style_bold = p.get_int("Font", "Bold", c->style_bold);

  c->tab_size = p.get_int("Editor", "TabSize", 4);
  c->auto_indent = p.get_int("Editor", "AutoIndent", 0) != 0;
  c->show_whitespace = p.get_int("Editor", "ShowWhitespace", 0) != 0;
  c->virtual_whitespace = p.get_int("Editor", "VirtualWhitespace", 0) != 0;
  c->replace_tabs = p.get_int("Editor", "ReplaceTabs", 0) != 0;
  c->match_case = p.get_int("Editor", "MatchCase", 1) != 0;

  static const char* const kClassKeys[5] = {"KWStartChars", "KWMiddleChars", "KWEndChars", "Delimiters", "Operators"};
  for (int i = 0; i < 5; ++i)
    if (p.get("Parser", kClassKeys[i], &v)) c->classes[static_cast<size_t>(i)] = std::string(v.substr(0, kClassLimit));

  // Tags: the file's tags replace the map; every proper prefix of a begin
  // tag gets an entry without a record.
  std::map<std::string, SECEditLangConfig::Contents::Tag> tags;
  const int32_t tag_count = std::clamp(p.get_int("Parser", "NumTags", 0), 0, 1000);
  for (int32_t i = 1; i <= tag_count; ++i) {
    char key[32];
    std::snprintf(key, sizeof key, "Tag%d", i);
    std::string_view section;
    if (!p.get("Parser", key, &section) || section.empty()) continue;
    TagRecord r;
    if (!p.get(section, "BeginTag", &v) || v.empty()) continue;
    r.begin = std::string(v);
    if (p.get(section, "EndTag", &v)) r.end = std::string(v);
    if (p.get(section, "EscapeChar", &v)) r.escape = std::string(v);
    r.multi_line = p.get_int(section, "MultiLine", 0) != 0;
    const int g = p.get(section, "ColorGroup", &v) ? group_index(v) : -1;
    r.group = static_cast<int16_t>(g < 0 ? 0 : g);
    SECEditLangConfig::Contents::Tag& t = tags[r.begin];
    t.name = r.begin;
    t.has_record = true;
    t.record = r;
  }
  for (auto& [name, tag] : std::map<std::string, SECEditLangConfig::Contents::Tag>(tags))
    for (size_t len = 1; len < name.size(); ++len) {
      SECEditLangConfig::Contents::Tag& prefix = tags[name.substr(0, len)];
      if (prefix.name.empty()) prefix.name = name.substr(0, len);
    }
  c->tags.clear();
  for (auto& [name, tag] : tags) c->tags.push_back(tag);

  // Keywords: "keyword = group", up to the section's limit.
  c->keywords.clear();
  if (const Section* s = p.find("Keywords")) {
    size_t used = 0;
    for (std::string_view line : s->lines) {
      used += line.size() + 1;
      if (used > kKeywordLimit) break;
      const size_t eq = line.find('=');
      if (eq == std::string_view::npos) continue;
      const std::string_view word = trim(line.substr(0, eq));
      const int g = group_index(trim(line.substr(eq + 1)));
      if (word.empty() || g < 0) continue;
      c->keywords.emplace_back(std::string(word), static_cast<int16_t>(g));
    }
  }
}

std::string WriteLanguageText(const SECEditLangConfig::Contents& c) {
  std::string out;
  auto line = [&](std::string_view key, std::string_view value) {
    out.append(key);
    out += '=';
    out.append(value);
    out += '\n';
  };
  // Section names: a group's display name, unless it is one of the form's
  // own sections or a tag's.
  std::vector<std::string> group_sections;
  for (size_t i = 0; i < c.groups.size(); ++i) {
    auto clashes = [&](const std::string& name, bool own) {
      bool clash = own && (name.empty() || name.find_first_of("[]=") != std::string::npos ||
                           trim(name).size() != name.size() || same(name.substr(0, 3), "Tag"));
      for (const char* r : kReserved) clash = clash || same(name, r);
      for (size_t j = 0; j < i; ++j) clash = clash || same(name, group_sections[j]);
      for (size_t j = i + 1; j < c.groups.size() && !own; ++j) clash = clash || same(name, c.groups[j].name);
      return clash;
    };
    std::string name = c.groups[i].name;
    for (size_t n = i + 1; clashes(name, name == c.groups[i].name); ++n) name = "Group " + std::to_string(n);
    group_sections.push_back(name);
  }
  out += "[ColorGroups]\n";
  line("NumGroups", std::to_string(c.groups.size()));
  for (size_t i = 0; i < c.groups.size(); ++i) line("Group" + std::to_string(i + 1), group_sections[i]);
  for (size_t i = 0; i < c.groups.size(); ++i) {
    const ColorGroup& g = c.groups[i];
    out += "\n[" + group_sections[i] + "]\n";
    line("DisplayName", g.name);
    line("Configurable", g.configurable ? "1" : "0");
    line("Foreground", format_rgb(g.foreground));
    line("ForeColorAutomatic", g.fore_automatic ? "1" : "0");
    line("Background", format_rgb(g.background));
    line("BackColorAutomatic", g.back_automatic ? "1" : "0");
  }
  out += "\n[Font]\n";
  line("FaceName", c.face_name.substr(0, kFaceLimit));
  line("Size", std::to_string(c.point_size));
  line("Italic", "0");
  line("Bold", "0");
  out += "\n[Editor]\n";
  line("TabSize", std::to_string(c.tab_size));
  line("AutoIndent", c.auto_indent ? "1" : "0");
  line("ShowWhitespace", c.show_whitespace ? "1" : "0");
  line("VirtualWhitespace", c.virtual_whitespace ? "1" : "0");
  line("ReplaceTabs", c.replace_tabs ? "1" : "0");
  line("MatchCase", c.match_case ? "1" : "0");
  out += "\n[Parser]\n";
  line("Operators", c.classes[kOperators]);
  line("Delimiters", c.classes[kDelimiters]);
  line("KWStartChars", c.classes[kKWStartChars]);
  line("KWMiddleChars", c.classes[kKWMiddleChars]);
  line("KWEndChars", c.classes[kKWEndChars]);
  std::vector<const SECEditLangConfig::Contents::Tag*> records;
  for (const auto& t : c.tags)
    if (t.has_record) records.push_back(&t);
  line("NumTags", std::to_string(records.size()));
  for (size_t i = 0; i < records.size(); ++i) line("Tag" + std::to_string(i + 1), "Tag" + std::to_string(i + 1));
  for (size_t i = 0; i < records.size(); ++i) {
    const TagRecord& r = records[i]->record;
    out += "\n[Tag" + std::to_string(i + 1) + "]\n";
    const size_t g = static_cast<size_t>(r.group);
    line("ColorGroup", g < c.groups.size() ? c.groups[g].name : std::string());
    line("BeginTag", r.begin);
    line("EndTag", r.end);
    line("EscapeChar", r.escape);
    line("MultiLine", r.multi_line ? "1" : "0");
  }
  out += "\n[Keywords]\n";
  for (const auto& [word, group] : c.keywords) {
    const size_t g = static_cast<size_t>(group);
    if (g < c.groups.size()) line(word, c.groups[g].name);
  }
  return out;
}

int LoadLanguageFile(const std::string& path, SECEditLangConfig& config) {
  int fd = -1;
  int rc = platform::file_open(path.c_str(), platform::kFileRead, &fd);
  if (rc != 0) return rc;
  uint64_t size = 0;
  rc = platform::file_size(fd, &size);
  std::string text;
  if (rc == 0 && size > (64u << 20)) rc = EFBIG;   // no language file is this big
  if (rc == 0) {
    text.resize(static_cast<size_t>(size));
    size_t done = 0;
    rc = platform::file_pread(fd, text.data(), text.size(), 0, &done);
    text.resize(done);
  }
  platform::file_close(fd);
  if (rc != 0) return rc;
  SECEditLangConfig::Contents c = config.contents();
  ReadLanguageText(text, &c);
  config.Load(std::move(c));
  config.NotifyObservers(kInvalidateColoring);
  return 0;
}

int SaveLanguageFile(const std::string& path, const SECEditLangConfig& config) {
  const std::string text = WriteLanguageText(config.contents());
  return platform::file_replace_contents(path.c_str(), text.data(), text.size());
}

}  // namespace tv::ide
