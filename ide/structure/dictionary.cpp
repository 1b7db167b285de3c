// The data dictionary's column table, line reader, parser and writer, and the
// list the editor keeps.
#include "ide/structure/dictionary.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "common/debug_log.h"
#include "ide/structure/structure_file.h"
#include "ide/workbench/file_access.h"
#include "ide/workbench/file_versions.h"
#include "platform/file_replace.h"

namespace tv::ide {

namespace {

using K = ColumnKind;
using F = ColumnFormats;

// The columns in the order a line is filled (index = the stored column number).
constexpr std::array<DictionaryColumn, kDictionaryColumnCount> kColumns = {{
    {0, 15, K::kText, F::kOldOnly, "field name", {1, 1, 1}, false},
    {15, 30, K::kText, F::kBoth, "description", {2, 2, 2}, false},
    {45, 5, K::kInteger, F::kBoth, "first pos", {3, 3, 3}, false},
    {50, 5, K::kInteger, F::kBoth, "length", {4, 4, 4}, false},
    {55, 2, K::kText, F::kBoth, "data type", {5, 7, 7}, false},
    {57, 1, K::kYesNo, F::kBoth, "semantics", {0, 9, 9}, true},
    {58, 1, K::kYesNo, F::kBoth, "", {0, 0, 0}, false},
    {63, 1, K::kYesNo, F::kBoth, "", {0, 0, 0}, false},
    {64, 1, K::kYesNo, F::kBoth, "", {0, 0, 0}, false},
    {65, 1, K::kYesNo, F::kBoth, "", {0, 0, 0}, false},
    {66, 1, K::kYesNo, F::kBoth, "", {0, 0, 0}, false},
    {67, 1, K::kYesNo, F::kBoth, "", {0, 0, 0}, false},
    {68, 1, K::kYesNo, F::kBoth, "", {0, 0, 0}, false},
    {69, 1, K::kYesNo, F::kBoth, "", {0, 0, 0}, false},
    {70, 1, K::kYesNo, F::kBoth, "", {0, 0, 0}, false},
    {71, 2, K::kInteger, F::kBoth, "", {0, 0, 0}, false},
    {73, 3, K::kText, F::kBoth, "", {0, 0, 0}, false},
    {81, 1, K::kText, F::kBoth, "", {0, 0, 0}, false},
    {82, 1, K::kText, F::kBoth, "", {0, 0, 0}, false},
    {86, 30, K::kText, F::kBoth, "prompt", {0, 0, 10}, true},
    {116, 30, K::kText, F::kBoth, "heading", {0, 0, 11}, true},
    {146, 30, K::kText, F::kBoth, "print mask", {0, 8, 8}, false},
    {176, 40, K::kText, F::kBoth, "screen mask", {0, 0, 13}, true},
    {216, 70, K::kText, F::kBoth, "help", {0, 0, 12}, true},
    {286, 32, K::kText, F::kNewOnly, "field name", {1, 1, 1}, false},
    {318, 32, K::kText, F::kNewOnly, "", {0, 0, 0}, false},
    {350, 4, K::kInteger, F::kNewOnly, "occurs", {0, 5, 5}, false},
    {354, 1, K::kSFlag, F::kNewOnly, "", {0, 0, 0}, false},
    {355, 100, K::kText, F::kNewOnly, "validations", {0, 0, 14}, true},
    {455, 15, K::kText, F::kNewOnly, "", {0, 0, 0}, false},
    {470, 32, K::kText, F::kNewOnly, "", {0, 0, 0}, false},
    {-1, 5, K::kComputed, F::kDisplayOnly, "last", {0, 6, 6}, false},
}};

bool applies(const DictionaryColumn& c, DictionaryFormat format) {
  switch (c.formats) {
    case F::kBoth: return true;
    case F::kOldOnly: return format == DictionaryFormat::kOld;
    case F::kNewOnly: return format == DictionaryFormat::kNew;
    case F::kDisplayOnly: return false;
  }
  return false;
}

// At most `width` bytes of `text`, never ending inside a UTF-8 sequence.
std::string cut(std::string_view text, size_t width) {
  if (text.size() <= width) return std::string(text);
  size_t n = width;
  while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
  return std::string(text.substr(0, n));
}

std::string trimmed(std::string_view text) {
  size_t n = text.size();
  while (n > 0 && (text[n - 1] == ' ' || text[n - 1] == '\0' || text[n - 1] == '\t')) --n;
  return std::string(text.substr(0, n));
}

// A decimal number after leading blanks; anything else ends it (nothing read: 0).
int32_t read_integer(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
  int64_t v = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) v = std::min<int64_t>(v * 10 + (text[i] - '0'), INT32_MAX);
  return static_cast<int32_t>(negative ? -v : v);
}

std::string yes_no(bool b) { return b ? "Y" : "N"; }

// The field's member behind each text column.
std::string* text_member(DictionaryField& f, int index) {
  switch (index) {
    case 0: case 24: return &f.name;
    case 1: return &f.description;
    case 4: return &f.type;
    case 16: return &f.date_order;
    case 19: return &f.prompt;
    case 20: return &f.heading;
    case 21: return &f.print_mask;
    case 22: return &f.screen_mask;
    case 23: return &f.help;
    case 25: return &f.dbfld;
    case 28: return &f.rules;
    case 29: return &f.application;
    case 30: return &f.classification;
    default: return nullptr;
  }
}

bool* flag_member(DictionaryField& f, int index) {
  switch (index) {
    case 5: return &f.numeric;
    case 6: return &f.date;
    case 7: case 8: case 9: case 10: return &f.spare[static_cast<size_t>(index - 7)];
    case 11: return &f.rj;
    case 12: return &f.zf;
    case 13: return &f.zs;
    case 14: return &f.uc;
    case 27: return &f.fulltime;
    default: return nullptr;
  }
}

int32_t* integer_member(DictionaryField& f, int index) {
  switch (index) {
    case 2: return &f.first;
    case 3: return &f.length;
    case 15: return &f.decimals;
    case 26: return &f.occurs;
    default: return nullptr;
  }
}

}  // namespace

const std::array<DictionaryColumn, kDictionaryColumnCount>& dictionary_columns() { return kColumns; }

std::string column_value(const DictionaryField& field, int index) {
  if (index < 0 || index >= kDictionaryColumnCount) return {};
  DictionaryField& f = const_cast<DictionaryField&>(field);   // the accessors only read here
  const DictionaryColumn& c = kColumns[static_cast<size_t>(index)];
  switch (c.kind) {
    case K::kText: {
      if (index == 17) return std::string(1, f.read_level);
      if (index == 18) return std::string(1, f.write_level);
      const std::string* s = text_member(f, index);
      return s == nullptr ? std::string() : cut(*s, static_cast<size_t>(c.width));
    }
    case K::kInteger: {
      char buf[24];
      std::snprintf(buf, sizeof buf, "%0*d", c.width, static_cast<int>(*integer_member(f, index)));
      const std::string s = buf;
      return s.substr(s.size() - static_cast<size_t>(c.width));
    }
    case K::kYesNo: return yes_no(*flag_member(f, index));
    case K::kSFlag: return *flag_member(f, index) ? "S" : " ";
    case K::kComputed: return std::to_string(f.last());
  }
  return {};
}

std::vector<std::string> split_dictionary_lines(std::string_view text) {
  std::vector<std::string> lines;
  std::string line;
  size_t i = 0;
  while (i < text.size()) {
    const char c = text[i++];
    if (c == '\n') {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      lines.push_back(std::move(line));
      line.clear();
      continue;
    }
    line += c;
    if (line.size() == static_cast<size_t>(kDictionaryLineRead)) {
      // An over-long line: returned here, the next character dropped.
      if (i < text.size()) ++i;
      lines.push_back(std::move(line));
      line.clear();
    }
  }
  if (!line.empty()) lines.push_back(std::move(line));
  return lines;
}

DictionaryFormat format_of(std::string_view text) {
  return text.substr(0, kNewFormatMark.size()) == kNewFormatMark ? DictionaryFormat::kNew : DictionaryFormat::kOld;
}

DictionaryField parse_dictionary_line(std::string_view line, DictionaryFormat format) {
  DictionaryField f;
  f.read_level = f.write_level = ' ';
  f.date_order.clear();
  for (int index = 0; index < kDictionaryColumnCount; ++index) {
    const DictionaryColumn& c = kColumns[static_cast<size_t>(index)];
    if (!applies(c, format)) continue;
    const size_t at = static_cast<size_t>(c.column);
    const std::string_view raw = at < line.size() ? line.substr(at, static_cast<size_t>(c.width)) : std::string_view();
    switch (c.kind) {
      case K::kText:
        if (index == 17) f.read_level = raw.empty() ? ' ' : raw[0];
        else if (index == 18) f.write_level = raw.empty() ? ' ' : raw[0];
        else *text_member(f, index) = trimmed(raw);
        break;
      case K::kInteger: *integer_member(f, index) = read_integer(raw); break;
      case K::kYesNo: *flag_member(f, index) = !raw.empty() && (raw[0] == 'Y' || raw[0] == 'y'); break;
      case K::kSFlag: *flag_member(f, index) = !raw.empty() && (raw[0] == 'S' || raw[0] == 's'); break;
      case K::kComputed: break;
    }
  }
  if (f.read_level == '\0') f.read_level = ' ';
  if (f.write_level == '\0') f.write_level = ' ';
  if (f.occurs <= 0) f.occurs = 1;
  return f;
}

std::string format_dictionary_line(const DictionaryField& f, DictionaryFormat format) {
  std::string line(kDictionaryLineColumns, ' ');
  for (int index = 0; index < kDictionaryColumnCount; ++index) {
    const DictionaryColumn& c = kColumns[static_cast<size_t>(index)];
    if (!applies(c, format)) continue;
    const std::string v = column_value(f, index);
    line.replace(static_cast<size_t>(c.column), v.size(), v);
  }
  if (format == DictionaryFormat::kOld) {
    const std::string old_name = line.substr(0, 15);
    line.replace(286, kDictionaryLineColumns - 286, std::string(kDictionaryLineColumns - 286, ' '));
    line.replace(286, 15, old_name);
  }
  line.replace(0, kNewFormatMark.size(), kNewFormatMark);
  line += "\r\n";
  return line;
}

int Dictionary::load(const std::string& path) {
  fields.clear();
  std::string text;
  if (read_whole_file(path, &text) != 0) return -1;
  if (text.size() < kNewFormatMark.size()) return -2;
  format = format_of(text);
  for (const std::string& line : split_dictionary_lines(text)) {
    fields.push_back(parse_dictionary_line(line, format));
    record_end = std::max(record_end, fields.back().end());
  }
  return 0;
}

void Dictionary::sort_by_position() {
  std::stable_sort(fields.begin(), fields.end(),
                   [](const DictionaryField& a, const DictionaryField& b) { return a.first < b.first; });
}

bool Dictionary::write(const std::string& path, std::string* error) {
  sort_by_position();
  std::string text;
  text.reserve(fields.size() * (kDictionaryLineColumns + 2));
  for (const DictionaryField& f : fields) text += format_dictionary_line(f, format);
  if (const int rc = platform::file_replace_contents(path.c_str(), text.data(), text.size()); rc != 0) {
    *error = std::string("Can't create ") + path + ": " + std::strerror(rc);
    common::debug_log_printf("%s\n", error->c_str());
    return false;
  }
  return true;
}

void Dictionary::recompute_record_end() {
  if (fields.empty()) return;
  int64_t end = 0;
  for (const DictionaryField& f : fields) end = std::max(end, f.end());
  record_end = end;
}

void Dictionary::remove_named(const std::vector<std::string>& names) {
  for (const std::string& name : names) {
    const auto it = std::find_if(fields.begin(), fields.end(), [&](const DictionaryField& f) { return f.name == name; });
    if (it != fields.end()) fields.erase(it);
  }
  recompute_record_end();
}

int Dictionary::find(std::string_view name) const {
  for (size_t i = 0; i < fields.size(); ++i)
    if (equal_ignoring_case(fields[i].name, name)) return static_cast<int>(i);
  return -1;
}

std::vector<DictionaryField> read_classification_file(const std::string& path, DictionaryFormat format) {
  std::vector<DictionaryField> out;
  std::string text;
  if (const int rc = read_whole_file(path, &text); rc != 0) {
    common::debug_log_printf("Unable to open classification file %s: %s\n", path.c_str(), std::strerror(rc));
    return out;
  }
  for (const std::string& line : split_dictionary_lines(text)) out.push_back(parse_dictionary_line(line, format));
  return out;
}

std::vector<DictionaryField> load_classifications(DictionaryFormat format, std::string_view source_folder) {
  std::string path = resolve_file_name("kmx_classification:", source_folder);
  // An untranslated logical leaves its "name:" in the result.
  if (path.empty() || path.find("kmx_classification:") != std::string::npos ||
      path.find("KMX_CLASSIFICATION:") != std::string::npos)
    path = resolve_file_name("kmx_run:classification.def", source_folder);
  if (path.empty()) {
    common::debug_log_printf("Unable to resolve the classification file\n");
    return {};
  }
  return read_classification_file(path, format);
}

int open_dictionary(const std::string& path, int32_t backup_count, Dictionary* dict, bool* converted,
                    std::string* error) {
  *converted = false;
  const int rc = dict->load(path);
  if (rc != 0 || dict->format != DictionaryFormat::kOld) return rc;
  // The old-format file is rewritten in the new format only once a copy of
  // it is kept as its newest version.
  std::string before;
  if (read_whole_file(path, &before) != 0) return rc;
  shift_file_versions(path, std::max<int32_t>(backup_count, 1));
  std::string kept;
  if (read_whole_file(path + "-1", &kept) != 0 || kept != before) {
    *error = "Unable to keep a version of " + path + " - it is left in its old format";
    return rc;
  }
  if (!dict->write(path, error)) return rc;
  *converted = true;
  return rc;
}

}  // namespace tv::ide
