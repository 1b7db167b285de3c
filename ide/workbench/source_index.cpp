// The include list, the routine index and Go to routine (see source_index.h).
#include "ide/workbench/source_index.h"

#include <strings.h>

#include <algorithm>

#include "ide/workbench/file_access.h"
#include "runtime/filespec.h"

namespace tv::ide {

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

std::string_view trim_left(std::string_view s) {
  while (!s.empty() && is_blank(s.front())) s.remove_prefix(1);
  return s;
}

std::string_view trim(std::string_view s) {
  s = trim_left(s);
  while (!s.empty() && is_blank(s.back())) s.remove_suffix(1);
  return s;
}

bool starts_with_nocase(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() && strncasecmp(s.data(), prefix.data(), prefix.size()) == 0;
}

bool equal_nocase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

// Step 2 of a scan: blanks, a source line number, blanks.
std::string_view strip_scan_prefix(std::string_view line) {
  line = trim_left(line);
  while (!line.empty() && is_digit(line.front())) line.remove_prefix(1);
  return trim_left(line);
}

}  // namespace

std::string_view strip_line_number(std::string_view text) {
  text = trim_left(text);
  if (text.empty() || !is_digit(text.front())) return text;
  if (std::all_of(text.begin(), text.end(), is_digit)) return text;
  while (!text.empty() && is_digit(text.front())) text.remove_prefix(1);
  return trim_left(text);
}

int routine_keyword_length(std::string_view line) {
  // The keyword must be followed by a blank or a tab: "routines = 2" is an
  // assignment, not the routine "s".
  static constexpr std::string_view kKeywords[] = {"routine", "private routine", "public routine"};
  for (std::string_view k : kKeywords)
    if (line.size() > k.size() && starts_with_nocase(line, k) && is_blank(line[k.size()]))
      return static_cast<int>(k.size());
  return 0;
}

bool parse_include_line(std::string_view line, std::string_view source_folder, std::string* name) {
  line = strip_line_number(line);
  if (!starts_with_nocase(line, "%include") && !starts_with_nocase(line, "<<%include") &&
      !starts_with_nocase(line, "[[%include"))
    return false;
  const size_t open = line.find_first_of("'\"");
  if (open == std::string_view::npos) return false;
  size_t close = line.find(line[open], open + 1);
  if (close == std::string_view::npos) close = line.size();
  const std::string_view written = line.substr(open + 1, close - open - 1);
  std::string spec = runtime::include$file_spec(written, false);
  if ((spec.empty() || spec[0] != '@') && spec.find_first_of(":\\/") == std::string::npos) {
    std::string folder(source_folder);
    if (!folder.empty() && folder.back() != '/') folder += '/';
    spec = folder + spec;
  }
  *name = std::move(spec);
  return true;
}

std::string merge_include_path(std::string_view name, std::string_view source_folder) {
  std::string out;
  runtime::FileSpecParts parts;
  if (runtime::filespec$merge_in(name, source_folder, source_folder, &out, &parts) != 0) return std::string();
  return out;
}

bool SourceIndex::is_in_include_list(std::string_view path, std::string_view source_folder) const {
  for (const std::string& entry : includes_) {
    const std::string merged = merge_include_path(entry, source_folder);
    if (equal_nocase(merged.empty() ? std::string_view(entry) : std::string_view(merged), path)) return true;
  }
  return false;
}

void SourceIndex::rebuild_include_list(const std::string& main_source, const std::string& source_folder,
                                       OpenTexts& texts) {
  includes_.clear();
  scanned_.clear();
  folder_ = source_folder;
  texts_ = &texts;
  scan_file(main_source, true);
  texts_ = nullptr;
}

void SourceIndex::rebuild_routines(const std::vector<ScanDocument>& documents, const std::string& source_folder,
                                   OpenTexts& texts) {
  routines_.clear();
  names_.clear();
  scanned_.clear();
  folder_ = source_folder;
  texts_ = &texts;
  for (const ScanDocument& doc : documents) {
    // Each document is one pass: its includes are scanned under it even
    // when another document's pass saw them (an entry is made once).
    scanned_.clear();
    scanned_.insert(doc.path);
    scan_text(doc.path, doc.text, false);
  }
  texts_ = nullptr;
}

bool SourceIndex::has_routine_name(std::string_view name) const {
  return std::any_of(names_.begin(), names_.end(), [&](const std::string& n) { return equal_nocase(n, name); });
}

std::vector<RoutineEntry> SourceIndex::lookup(std::string_view name) const {
  std::vector<RoutineEntry> found;
  for (const RoutineEntry& e : routines_)
    if (equal_nocase(e.name, name)) found.push_back(e);
  return found;
}

void SourceIndex::scan_file(const std::string& path, bool include_mode) {
  scanned_.insert(path);
  std::string text;
  if (texts_ != nullptr && texts_->document_text(path, &text)) {
    scan_text(path, text, include_mode);
    return;
  }
  // A file that cannot be read is skipped: its includes and routines are
  // missing from the indexes.
  if (read_file_bytes(path, &text) != 0) return;
  scan_text(path, text, include_mode);
}

void SourceIndex::scan_text(const std::string& path, std::string_view text, bool include_mode) {
  int32_t number = 0;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    const size_t next = end == std::string_view::npos ? text.size() : end + 1;
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    start = next;
    ++number;
    line = strip_scan_prefix(line);
    std::string name;
    if (parse_include_line(line, folder_, &name)) {
      std::string merged = merge_include_path(name, folder_);
      if (merged.empty()) continue;
      if (include_mode && std::find(includes_.begin(), includes_.end(), merged) == includes_.end())
        includes_.push_back(merged);
      // An include chain that comes back to a file does not scan it again.
      if (scanned_.count(merged) == 0) scan_file(merged, include_mode);
      continue;
    }
    if (include_mode) continue;
    const int keyword = routine_keyword_length(line);
    if (keyword == 0) continue;
    const std::string_view rest = trim(line.substr(static_cast<size_t>(keyword)));
    if (rest.empty()) continue;
    const std::string routine(rest.substr(0, std::min(rest.size(), rest.find_first_of(": \t,("))));
    const bool listed = std::any_of(routines_.begin(), routines_.end(), [&](const RoutineEntry& e) {
      return e.name == routine && e.path == path;
    });
    if (listed) continue;
    routines_.push_back({path, routine, number, 1});
    if (!has_routine_name(routine)) names_.push_back(routine);
  }
}

bool is_routine_statement_of(std::string_view line, std::string_view name) {
  std::string want = "routine ";
  for (char c : trim_left(name)) want += ascii_lower(c);
  if (line.size() < want.size()) return false;
  for (size_t i = 0; i < want.size(); ++i)
    if (ascii_lower(line[i]) != want[i]) return false;
  return true;
}

bool choose_routine(const SourceIndex& index, std::string_view name, RoutineChooser& chooser, RoutineEntry* chosen) {
  const std::vector<RoutineEntry> entries = index.lookup(name);
  if (entries.empty()) return false;
  if (entries.size() == 1) {
    *chosen = entries.front();
    return true;
  }
  std::string path;
  if (!chooser.choose_file(entries, &path)) return false;
  for (const RoutineEntry& e : entries) {
    if (equal_nocase(e.path, path)) {
      *chosen = e;
      return true;
    }
  }
  return false;
}

AmbiguityChoices ambiguity_choices(const std::vector<RoutineEntry>& entries, std::string_view active_path) {
  AmbiguityChoices out;
  for (const RoutineEntry& e : entries)
    if (std::none_of(out.paths.begin(), out.paths.end(), [&](const std::string& p) { return p == e.path; }))
      out.paths.push_back(e.path);
  std::stable_sort(out.paths.begin(), out.paths.end(), [](const std::string& a, const std::string& b) {
    return strcasecmp(a.c_str(), b.c_str()) < 0;
  });
  for (size_t i = 0; i < out.paths.size(); ++i)
    if (equal_nocase(out.paths[i], active_path)) {
      out.selected = static_cast<int>(i);
      break;
    }
  return out;
}

bool go_to_routine(SourceIndex& index, std::string_view name, RoutineJumps& jumps) {
  if (!jumps.editor_active()) return false;
  jumps.record_origin();
  RoutineEntry entry;
  if (!choose_routine(index, name, jumps, &entry)) return false;
  for (int landing = 0; landing < 2; ++landing) {
    std::string line;
    if (!jumps.open_at(entry, &line)) return false;
    if (landing == 1 || is_routine_statement_of(line, name)) return true;
    // The lines moved since the last scan: look again once.
    jumps.refresh(index);
    if (!choose_routine(index, name, jumps, &entry)) return false;
  }
  return true;
}

}  // namespace tv::ide
