// Settings files: "[section]" and "key=value" lines (see settings_file.h).
#include "common/settings_file.h"

#include <cerrno>
#include <vector>

#include "common/rcutl_text.h"
#include "platform/file.h"
#include "platform/file_replace.h"

namespace tv::common {

namespace {

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

void split_lines(std::string_view bytes, std::vector<std::string>* lines);

// The file's lines without their line ends; false when it cannot be read.
bool read_lines(const std::string& path, std::vector<std::string>* lines) {
  int fd = -1;
  if (platform::file_open(path.c_str(), platform::kFileRead, &fd) != 0) return false;
  std::string bytes;
  char chunk[65536];
  uint64_t offset = 0;
  for (;;) {
    size_t got = 0;
    if (platform::file_pread(fd, chunk, sizeof chunk, offset, &got) != 0) {
      platform::file_close(fd);
      return false;
    }
    if (got == 0) break;
    bytes.append(chunk, got);
    offset += got;
  }
  platform::file_close(fd);
  split_lines(bytes, lines);
  return true;
}

// A text's lines without their line ends (LF or CR LF).
void split_lines(std::string_view bytes, std::vector<std::string>* lines) {
  size_t start = 0;
  while (start < bytes.size()) {
    size_t end = bytes.find('\n', start);
    if (end == std::string::npos) end = bytes.size();
    std::string line(bytes.substr(start, end - start));
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines->push_back(std::move(line));
    start = end + 1;
  }
}

// The section a header line names, or false for any other line.
bool section_of(std::string_view line, std::string_view* name) {
  line = trim(line);
  if (line.size() < 2 || line.front() != '[' || line.back() != ']') return false;
  *name = trim(line.substr(1, line.size() - 2));
  return true;
}

// The key and value of a "key=value" line, or false.
bool entry_of(std::string_view line, std::string_view* key, std::string_view* value) {
  const size_t eq = line.find('=');
  if (eq == std::string_view::npos) return false;
  *key = trim(line.substr(0, eq));
  *value = trim(line.substr(eq + 1));
  return !key->empty();
}

// The entries of a section (every header of that name counts).
bool section_entries(const std::vector<std::string>& lines, std::string_view section, std::vector<ProfileEntry>* entries) {
  entries->clear();
  bool inside = false, found = false;
  for (const std::string& line : lines) {
    std::string_view name, k, v;
    if (section_of(line, &name)) {
      inside = equal_nocase(name, section);
      found = found || inside;
    } else if (inside && entry_of(line, &k, &v)) {
      entries->emplace_back(std::string(k), std::string(v));
    }
  }
  return found;
}

// Writes the lines (each ending in LF), replacing the file whole.
int write_lines(const std::string& path, const std::vector<std::string>& lines, bool existed) {
  std::string bytes;
  for (const std::string& line : lines) bytes += line + "\n";
  if (!existed) {
    // A new settings file is the user's alone from its first byte.
    int fd = -1;
    const int st = platform::file_open(path.c_str(), platform::kFileWrite | platform::kFileCreate | platform::kFilePrivate, &fd);
    if (st != 0) return st;
    platform::file_close(fd);
  }
  return platform::file_replace_contents(path.c_str(), bytes.data(), bytes.size());
}

}  // namespace

std::string profile_read(const std::string& path, std::string_view section, std::string_view key,
                         std::string_view fallback) {
  std::vector<std::string> lines;
  if (!read_lines(path, &lines)) return std::string(fallback);
  bool inside = false;
  for (const std::string& line : lines) {
    std::string_view name, k, v;
    if (section_of(line, &name)) {
      inside = equal_nocase(name, section);
    } else if (inside && entry_of(line, &k, &v) && equal_nocase(k, key)) {
      return std::string(v);
    }
  }
  return std::string(fallback);
}

namespace {

// Sets one key in the lines (as profile_write describes); true when a line
// changed or was added.
bool set_value(std::vector<std::string>* lines, std::string_view section, std::string_view key, std::string_view value) {
  const std::string entry = std::string(key) + "=" + std::string(value);
  bool inside = false;
  size_t section_end = std::string::npos;  // the index after the section's last entry
  for (size_t i = 0; i < lines->size(); ++i) {
    std::string_view name, k, v;
    std::string& line = (*lines)[i];
    if (section_of(line, &name)) {
      if (inside) break;
      inside = equal_nocase(name, section);
      if (inside) section_end = i + 1;
    } else if (inside && entry_of(line, &k, &v)) {
      section_end = i + 1;
      if (equal_nocase(k, key)) {
        if (line == entry) return false;
        line = entry;
        return true;
      }
    }
  }
  if (section_end == std::string::npos) {
    lines->push_back("[" + std::string(section) + "]");
    lines->push_back(entry);
  } else {
    lines->insert(lines->begin() + static_cast<std::ptrdiff_t>(section_end), entry);
  }
  return true;
}

}  // namespace

int profile_write(const std::string& path, std::string_view section, std::string_view key, std::string_view value) {
  std::vector<std::string> lines;
  const bool existed = read_lines(path, &lines);
  (void)set_value(&lines, section, key, value);
  return write_lines(path, lines, existed);
}

int profile_write_values(const std::string& path, const std::vector<ProfileValue>& values) {
  std::vector<std::string> lines;
  const bool existed = read_lines(path, &lines);
  bool changed = !existed;
  for (const ProfileValue& v : values) changed = set_value(&lines, v.section, v.key, v.value) || changed;
  if (!changed) return 0;
  return write_lines(path, lines, existed);
}

bool profile_parse_section(std::string_view text, std::string_view section, std::vector<ProfileEntry>* entries) {
  std::vector<std::string> lines;
  split_lines(text, &lines);
  return section_entries(lines, section, entries);
}

bool profile_read_section(const std::string& path, std::string_view section, std::vector<ProfileEntry>* entries) {
  entries->clear();
  std::vector<std::string> lines;
  if (!read_lines(path, &lines)) return false;
  return section_entries(lines, section, entries);
}

std::vector<std::string> profile_list_keys(const std::string& path, std::string_view section) {
  std::vector<ProfileEntry> entries;
  (void)profile_read_section(path, section, &entries);
  std::vector<std::string> keys;
  keys.reserve(entries.size());
  for (auto& e : entries) keys.push_back(std::move(e.first));
  return keys;
}

int profile_write_section(const std::string& path, std::string_view section, const std::vector<ProfileEntry>& entries) {
  std::vector<std::string> body;
  body.reserve(entries.size());
  for (const auto& [k, v] : entries) body.push_back(k + "=" + v);
  return profile_write_section_lines(path, section, body);
}

bool profile_read_section_lines(const std::string& path, std::string_view section, std::vector<std::string>* out) {
  out->clear();
  std::vector<std::string> lines;
  if (!read_lines(path, &lines)) return false;
  bool inside = false, found = false;
  for (const std::string& line : lines) {
    std::string_view name;
    if (section_of(line, &name)) {
      inside = equal_nocase(name, section);
      found = found || inside;
    } else if (inside) {
      const std::string_view t = trim(line);
      if (!t.empty()) out->emplace_back(t);
    }
  }
  return found;
}

int profile_write_section_lines(const std::string& path, std::string_view section, const std::vector<std::string>& entries) {
  std::vector<std::string> lines;
  const bool existed = read_lines(path, &lines);
  std::vector<std::string> out;
  out.reserve(lines.size() + entries.size() + 1);
  auto put_section = [&] {
    if (entries.empty()) return;
    out.push_back("[" + std::string(section) + "]");
    for (const std::string& e : entries) out.push_back(e);
  };
  bool inside = false, placed = false;
  for (const std::string& line : lines) {
    std::string_view name;
    if (section_of(line, &name)) {
      inside = equal_nocase(name, section);
      if (inside) {
        // Every header of the section gives way to one copy of the new entries.
        if (!placed) put_section();
        placed = true;
        continue;
      }
    }
    if (!inside) out.push_back(line);
  }
  if (!placed) put_section();
  return write_lines(path, out, existed);
}

}  // namespace tv::common
