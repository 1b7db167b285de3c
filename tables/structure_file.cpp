// The structure file (".str"): three fixed-column lines naming the definition,
// the data and the back end.
#include <algorithm>
#include <cstring>

#include "runtime/channel_block.h"
#include "runtime/status_codes.h"
#include "tables/channel_link.h"
#include "tables/internal.h"
#include "tables/structure_format.h"
#include "tables/structure_open.h"

namespace tv::tables {

namespace {

constexpr int kLineRoom = 1000;
constexpr int kNameColumns = kStrNameColumns;

char upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }

// Column `at` of a line; blank beyond its end.
char column(const std::string& line, size_t at) { return at < line.size() ? line[at] : ' '; }

// `count` columns from `at`, blank-padded.
std::string columns(const std::string& line, size_t at, size_t count) {
  std::string out(count, ' ');
  for (size_t i = 0; i < count; ++i) out[i] = column(line, at + i);
  return out;
}

// " in " (any case) followed by at least one more character: an ODBC table.
bool names_odbc_table(std::string_view name) {
  for (size_t i = 0; i + 4 < name.size(); ++i)
    if (name[i] == ' ' && upper(name[i + 1]) == 'I' && upper(name[i + 2]) == 'N' && name[i + 3] == ' ') return true;
  return false;
}

void copy_bounded(char (&target)[kFileNameSize], std::string_view text) {
  const size_t n = std::min(text.size(), size_t{kFileNameSize - 1});
  std::memcpy(target, text.data(), n);
  target[n] = '\0';
}

}  // namespace

std::string_view trim_trailing(std::string_view text) {
  while (!text.empty()) {
    const char c = text.back();
    if (c != ' ' && c != '\t' && c != '\n' && c != '\0') break;
    text.remove_suffix(1);
  }
  return text;
}

std::string_view odbc_name_shown(std::string_view name) { return name.substr(0, name.find('?')); }

bool equal_nocase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (upper(a[i]) != upper(b[i])) return false;
  return true;
}

int internal$read_line(int lun, std::string& line, int room) {
  runtime::ChannelBlock* b = runtime::valid_lun(lun);
  line.assign(static_cast<size_t>(room), '\0');
  b->record_buffer = line.data();
  b->record_length = room;
  ++b->read_count;
  const int st = channel_link::lun$read_kind(b);
  b->record_buffer = nullptr;
  line.resize(st == 0 ? static_cast<size_t>(std::clamp(b->record_length, 0, room)) : 0);
  return st;
}

int struct$engine_type(std::string_view engine_name) {
  const std::string_view name = trim_trailing(engine_name);
  for (size_t i = 0; i < std::size(kStructureEngines); ++i)
    if (equal_nocase(name, kStructureEngines[i])) return static_cast<int>(i);
  return -1;
}

int struct$apply_directory(std::string_view name64, std::string_view prefix, char (&target)[kFileNameSize]) {
  copy_bounded(target, trim_trailing(name64));
  const bool none = name64.size() >= 5 && equal_nocase(name64.substr(0, 5), "NONE ");
  if (none || prefix.empty() || name64.find_first_of("\\:/") != std::string_view::npos ||
      (!name64.empty() && name64[0] == '@'))
    return 0;
  // The prefix goes in front of the name without its trailing blanks, so that
  // the file name ends where the name does. A result that would not fit the
  // 256-byte field is refused rather than cut to another file's name.
  const std::string_view bare = trim_trailing(name64);
  if (prefix.size() + bare.size() >= static_cast<size_t>(kFileNameSize)) return status::BADSTRFILE;
  std::string joined(prefix);
  joined += bare;
  copy_bounded(target, joined);
  return 0;
}

int struct$read_str_file(StructureBlock* block, std::string_view name) {
  const bool odbc = names_odbc_table(name);
  const std::string_view shown = odbc ? odbc_name_shown(name) : name;
  const size_t keep = std::min(shown.size(), size_t{kNameTextSize - 1});
  std::memcpy(block->name_text, shown.data(), keep);
  block->name_text[keep] = '\0';
  if (odbc) {
    std::memcpy(block->format_version, "01", 2);
    block->format_byte = '0';
    block->security_level = 'N';
    for (int32_t& level : block->definition_levels) level = 'N';
    block->read_level = block->update_level = block->write_level = block->delete_level = 'N';
    copy_bounded(block->data_name, name);
    std::memcpy(block->engine_name, "ODBC      ", kEngineNameSize);
    copy_bounded(block->definition_name, "NONE");
    return 0;
  }
  int lun = -1;
  int st = channel_link::lun$open_internal(&lun, name, ".str", runtime::kKindText, 0, 0, 0, 0, "");
  if (st != 0) return st;
  // The directory of the structure file: the NAME up to its last ':', '@',
  // '\\' or '/' (the folder separator here).
  std::string prefix;
  if (const size_t at = name.find_last_of(":@\\/"); at != std::string_view::npos) prefix.assign(name.substr(0, at + 1));
  std::string line;
  for (;;) {
    st = internal$read_line(lun, line, kLineRoom);
    if (st != 0) break;
    const std::string type{upper(column(line, 0)), upper(column(line, 1)), upper(column(line, 2))};
    if (type == "STR") {
      block->format_version[0] = column(line, 3);
      block->format_version[1] = column(line, 4);
      block->format_byte = static_cast<unsigned char>(column(line, 5));
      block->security_level = static_cast<unsigned char>(column(line, 6));
    } else if (type == "DEF") {
      st = struct$apply_directory(columns(line, kStrNameColumn, kNameColumns), prefix, block->definition_name);
      if (st != 0) break;
      for (int i = 0; i < 4; ++i)
        block->definition_levels[i] = static_cast<unsigned char>(column(line, kStrLevelsColumn + i));
    } else if (type == "DAT") {
      const std::string engine = columns(line, kStrEngineColumn, kEngineNameSize);
      std::memcpy(block->engine_name, engine.data(), kEngineNameSize);
      block->read_level = static_cast<unsigned char>(column(line, kStrLevelsColumn));
      block->update_level = static_cast<unsigned char>(column(line, kStrLevelsColumn + 1));
      block->write_level = static_cast<unsigned char>(column(line, kStrLevelsColumn + 2));
      block->delete_level = static_cast<unsigned char>(column(line, kStrLevelsColumn + 3));
      const std::string data = columns(line, kStrNameColumn, kNameColumns);
      const std::string_view e(engine);
      if (equal_nocase(e.substr(0, 3), "KDX") || equal_nocase(e.substr(0, 8), "FASTFILE")) {
        st = struct$apply_directory(data, prefix, block->data_name);
        if (st != 0) break;
      } else {
        copy_bounded(block->data_name, trim_trailing(data));
      }
    } else {
      st = status::BADSTRFILE;
      break;
    }
  }
  (void)channel_link::lun$close(&lun, false);
  return st == status::EOFINP ? 0 : st;
}

}  // namespace tv::tables
