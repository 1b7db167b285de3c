// The structure file's writer and reader, and the checks of its names.
#include "ide/structure/structure_file.h"

#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/file.h"
#include "platform/file_replace.h"
#include "tables/structure_format.h"

namespace tv::ide {

namespace {

using namespace tv::tables;

char upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }

// `text` left-aligned in `width` columns, blank-padded (never cut: the caller
// has refused longer texts).
std::string padded(std::string_view text, size_t width) {
  std::string out(text);
  if (out.size() < width) out.append(width - out.size(), ' ');
  return out;
}

char level_or_n(char c) { return (c == '\0' || c == ' ') ? 'N' : c; }

std::string columns_of(std::string_view line, size_t at, size_t count) {
  return at >= line.size() ? std::string() : std::string(line.substr(at, count));
}

std::string trimmed_right(std::string_view text) {
  size_t n = text.size();
  while (n > 0 && (text[n - 1] == ' ' || text[n - 1] == '\t' || text[n - 1] == '\0')) --n;
  return std::string(text.substr(0, n));
}

// The file's lines, each without LF and a CR before it; a last line without
// LF counts when it is not empty.
std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    const bool last = end == std::string_view::npos;
    if (last) end = text.size();
    std::string_view line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (!last || !line.empty()) lines.push_back(line);
    start = end + 1;
  }
  return lines;
}

std::string error_text(const char* format, std::string_view a, std::string_view b = {}) {
  std::string out;
  int used = 0;
  for (const char* p = format; *p != '\0'; ++p) {
    if (p[0] == '%' && p[1] == 's' && used < 2) {
      out += used++ == 0 ? a : b;
      ++p;
    } else {
      out += *p;
    }
  }
  return out;
}

}  // namespace

bool equal_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (upper(a[i]) != upper(b[i])) return false;
  return true;
}

std::string upper_ascii(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = upper(c);
  return out;
}

std::string trim_blanks(std::string_view text) {
  size_t b = 0, e = text.size();
  while (b < e && (text[b] == ' ' || text[b] == '\t')) ++b;
  while (e > b && (text[e - 1] == ' ' || text[e - 1] == '\t')) --e;
  return std::string(text.substr(b, e - b));
}

int read_whole_file(const std::string& path, std::string* out, size_t limit) {
  out->clear();
  int fd = -1;
  if (const int rc = platform::file_open(path.c_str(), platform::kFileRead, &fd); rc != 0) return rc;
  uint64_t size = 0;
  int rc = platform::file_size(fd, &size);
  if (rc == 0 && size > limit) rc = EFBIG;
  if (rc == 0) {
    out->resize(static_cast<size_t>(size));
    size_t done = 0;
    rc = platform::file_pread(fd, out->data(), out->size(), 0, &done);
    out->resize(rc == 0 ? done : 0);
  }
  platform::file_close(fd);
  return rc;
}

StructureValues new_structure_values(std::string_view name) {
  StructureValues v;
  v.format_code = "01A";
  v.security = 'N';
  v.engine = "KDX";
  v.data_set = std::string(name) + ".KDX";
  v.dictionary = std::string(name) + ".DEF";
  return v;
}

std::string with_default_extension(std::string_view data_set, std::string_view engine) {
  std::string out(data_set);
  if (out.empty() || out.find('.') != std::string::npos) return out;
  if (equal_ignoring_case(engine, "KDX")) out += ".KDX";
  else if (equal_ignoring_case(engine, "FASTFILE")) out += ".TVFF";
  return out;
}

std::string structure_file_text(StructureValues& values, std::string* error) {
  values.data_set = with_default_extension(values.data_set, values.engine);
  for (const std::string* name : {&values.data_set, &values.dictionary}) {
    if (name->size() > static_cast<size_t>(kStrNameColumns)) {
      *error = error_text(kNameTooLongText, *name);
      return {};
    }
  }
  std::string format = values.format_code.substr(0, 3);
  if (format.size() < 3) format.insert(0, 3 - format.size(), ' ');   // "%3s" right-aligns
  std::string text = "STR" + format + level_or_n(values.security) + "\r\n";
  text += "DAT" + padded(values.data_set, kStrNameColumns) + padded(values.engine.substr(0, kStrEngineColumns),
                                                                    kStrEngineColumns);
  for (const char c : values.data_levels) text += level_or_n(c);
  text += "\r\nDEF" + padded(values.dictionary, kStrNameColumns + kStrEngineColumns);
  for (const char c : values.dictionary_levels) text += level_or_n(c);
  text += "\r\n";
  return text;
}

bool parse_structure_text(std::string_view text, StructureValues* values) {
  StructureValues v = *values;
  bool seen[3] = {false, false, false};
  bool ok = true;
  const std::vector<std::string_view> lines = split_lines(text);
  if (lines.size() > 3) ok = false;
  for (size_t i = 0; ok && i < lines.size(); ++i) {
    const std::string_view line = lines[i];
    const std::string tag = upper_ascii(line.substr(0, 3));
    if (tag == "STR" && line.size() >= static_cast<size_t>(kStrMinimumLine) && !seen[0]) {
      seen[0] = true;
      v.format_code = std::string(line.substr(kStrFormatColumn, 3));
      v.security = line[kStrSecurityColumn];
    } else if ((tag == "DAT" || tag == "DEF") && line.size() >= static_cast<size_t>(kStrLineColumns) &&
               !seen[tag == "DAT" ? 1 : 2]) {
      const bool dat = tag == "DAT";
      seen[dat ? 1 : 2] = true;
      std::string& name = dat ? v.data_set : v.dictionary;
      name = trimmed_right(columns_of(line, kStrNameColumn, kStrNameColumns));
      if (dat) v.engine = trimmed_right(columns_of(line, kStrEngineColumn, kStrEngineColumns));
      std::array<char, 4>& levels = dat ? v.data_levels : v.dictionary_levels;
      for (size_t k = 0; k < 4; ++k) levels[k] = line[kStrLevelsColumn + k];
    } else {
      ok = false;
    }
  }
  if (!ok) {
    *values = StructureValues{};
    values->format_code.clear();
    values->security = ' ';
    values->data_levels.fill(' ');
    values->dictionary_levels.fill(' ');
    return false;
  }
  *values = std::move(v);
  return true;
}

StructureRead read_structure_file(const std::string& path, std::string_view name, StructureValues* values,
                                  std::string* error) {
  std::string text;
  const int rc = read_whole_file(path, &text);
  if (rc == ENOENT) {
    *values = new_structure_values(name);
    return StructureRead::kNew;
  }
  if (rc != 0) {
    *error = error_text(kCantCreateText, path, std::strerror(rc));
    return StructureRead::kError;
  }
  return parse_structure_text(text, values) ? StructureRead::kRead : StructureRead::kNotStructure;
}

bool write_structure_file(const std::string& path, StructureValues& values, std::string* error) {
  const std::string text = structure_file_text(values, error);
  if (text.empty()) return false;
  if (const int rc = platform::file_replace_contents(path.c_str(), text.data(), text.size()); rc != 0) {
    *error = error_text(kCantCreateText, path, std::strerror(rc));
    return false;
  }
  return true;
}

const char* data_set_problem(std::string_view engine, std::string_view data_set) {
  if (data_set.empty()) return nullptr;
  if (equal_ignoring_case(engine, "KDX")) {
    const size_t dot = data_set.rfind('.');
    if (dot == std::string_view::npos || !equal_ignoring_case(data_set.substr(dot + 1), "kdx")) return kKdxExtensionText;
    return nullptr;
  }
  if (!equal_ignoring_case(engine, "ODBC")) return nullptr;
  // A table word (perhaps quoted), "in", and a data source; a source that
  // opens a double quote closes it.
  std::string_view rest = data_set;
  auto skip_blanks = [&rest] {
    while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t')) rest.remove_prefix(1);
  };
  skip_blanks();
  if (rest.empty()) return kOdbcFormText;
  size_t table_end = 0;
  if (rest.front() == '"' || rest.front() == '\'') {
    const size_t close = rest.find(rest.front(), 1);
    if (close == std::string_view::npos) return kOdbcFormText;
    table_end = close + 1;
  } else {
    table_end = rest.find_first_of(" \t");
    if (table_end == std::string_view::npos) return kOdbcFormText;
  }
  rest.remove_prefix(table_end);
  if (rest.empty() || (rest.front() != ' ' && rest.front() != '\t')) return kOdbcFormText;
  skip_blanks();
  if (rest.size() < 2 || !equal_ignoring_case(rest.substr(0, 2), "in")) return kOdbcFormText;
  rest.remove_prefix(2);
  if (rest.empty() || (rest.front() != ' ' && rest.front() != '\t')) return kOdbcFormText;
  const std::string source = trim_blanks(rest);
  if (source.empty()) return kOdbcFormText;
  if (source.front() == '"' && (source.size() < 2 || source.back() != '"')) return kOdbcFormText;
  return nullptr;
}

void split_structure_path(std::string_view path, std::string* folder, std::string* name) {
  const size_t at = path.find_last_of("/\\:");
  *folder = at == std::string_view::npos ? std::string() : std::string(path.substr(0, at + 1));
  std::string_view base = at == std::string_view::npos ? path : path.substr(at + 1);
  if (has_str_extension(base)) base.remove_suffix(4);
  *name = upper_ascii(base);
}

bool has_str_extension(std::string_view path) {
  return path.size() >= 4 && equal_ignoring_case(path.substr(path.size() - 4), ".str");
}

std::string without_extension(std::string_view path) {
  const size_t slash = path.find_last_of("/\\:");
  const size_t dot = path.rfind('.');
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) return std::string(path);
  return std::string(path.substr(0, dot));
}

std::string resolve_structure_name(std::string_view name, std::string_view structure_folder,
                                   std::string_view source_folder) {
  if (name.empty() || equal_ignoring_case(name, "NONE")) return std::string(name);
  if (name.front() == '@') {
    std::string out(source_folder);
    if (!out.empty() && out.back() != '/') out += '/';
    out += name.substr(1);
    return out;
  }
  if (name.find_first_of("/\\:") != std::string_view::npos) return std::string(name);
  return std::string(structure_folder) + std::string(name);
}

std::string dictionary_text_as_stored(std::string_view text) {
  if (text.find_first_of("/\\:") != std::string_view::npos) return std::string(text);
  return upper_ascii(text);
}

}  // namespace tv::ide
