// [keymap] and [macros] read and written (key_map_file.h).
#include "ide/workbench/key_map_file.h"

#include <cstdio>
#include <vector>

#include "common/settings_file.h"
#include "ide/editor/macro_keys.h"

namespace tv::ide {

namespace {

constexpr const char* kKeyMapSection = "keymap";
constexpr const char* kMacrosSection = "macros";

// The entries of a section as far as they fit in kKeyMapSectionLimit (each
// line "key=value" and its terminator, and the section's last terminator).
std::vector<common::ProfileEntry> read_limited_section(const std::string& path, const char* section) {
  std::vector<common::ProfileEntry> entries;
  if (!common::profile_read_section(path, section, &entries)) return {};
  size_t used = 1;
  size_t kept = 0;
  for (; kept < entries.size(); ++kept) {
    used += entries[kept].first.size() + 1 + entries[kept].second.size() + 1;
    if (used > kKeyMapSectionLimit) break;
  }
  entries.resize(kept);
  return entries;
}

bool is_comment(const std::string& key) {
  return (!key.empty() && key[0] == '!') || key.rfind("//", 0) == 0;
}

}  // namespace

int LoadKeyMap(const std::string& tools_path, MessageBoxes& boxes, KeyMap* map) {
  FreeKeyMap(map);
  for (const common::ProfileEntry& line : read_limited_section(tools_path, kKeyMapSection)) {
    if (is_comment(line.first)) continue;
    KeyMapEntry entry;
    ParseKeyMapLine(&entry, line.second, line.first);
    map->push_back(std::move(entry));
  }
  if (!map->empty() && map->size() <= 10) {
    char question[160];
    std::snprintf(question, sizeof question, kFewKeyMapEntriesQuestion, int(map->size()));
    if (boxes.message_box(question, MessageButtons::kYesNo, MessageIcon::kQuestion) == kIdYes) FreeKeyMap(map);
  }
  if (!map->empty()) return 0;
  LoadDefaultKeyMap(map);
  return SaveKeyMap(tools_path, boxes, *map);
}

int SaveKeyMap(const std::string& tools_path, MessageBoxes& boxes, const KeyMap& map) {
  std::vector<common::ProfileEntry> lines;
  lines.reserve(map.size());
  size_t used = 1;
  for (const KeyMapEntry& entry : map) {
    lines.emplace_back(FormatKeyName(entry), FormatKeyMapValue(entry));
    used += lines.back().first.size() + 1 + lines.back().second.size() + 1;
    if (used > kKeyMapSectionLimit) {
      (void)boxes.message_box(kKeyMapTooLargeText, MessageButtons::kOk, MessageIcon::kError);
      return kKeyMapTooLarge;
    }
  }
  return common::profile_write_section(tools_path, kKeyMapSection, lines);
}

void LoadMacros(const std::string& profile_path, MacroMap* macros) {
  macros->clear();
  for (const common::ProfileEntry& line : read_limited_section(profile_path, kMacrosSection))
    (*macros)[line.first] = DecodeMacroKeys(line.second);
}

int SaveMacros(const std::string& profile_path, const MacroMap& macros) {
  std::vector<common::ProfileValue> values;
  values.reserve(macros.size());
  for (const auto& [name, keys] : macros) values.push_back({kMacrosSection, name, EncodeMacroKeys(keys)});
  if (values.empty()) return 0;
  return common::profile_write_values(profile_path, values);
}

}  // namespace tv::ide
