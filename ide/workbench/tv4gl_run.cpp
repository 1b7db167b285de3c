#include "ide/workbench/tv4gl_run.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "common/app_support.h"
#include "console/registry.h"
#include "platform/std_stream.h"
#include "runtime/clean_build.h"
#include "runtime/symbols.h"

extern char** environ;

namespace tv::ide {

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t'; }

std::string_view trim_blanks(std::string_view s) {
  while (!s.empty() && is_blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_blank(s.back())) s.remove_suffix(1);
  return s;
}

// The text up to the first "|" (or all of it), blanks trimmed; the text and
// its "|" leave `line`, whose rest is not trimmed.
std::string_view take_field(std::string_view* line) {
  const size_t bar = line->find('|');
  const std::string_view field = trim_blanks(line->substr(0, bar));
  line->remove_prefix(bar == std::string_view::npos ? line->size() : bar + 1);
  return field;
}

bool starts_with_nocase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    char a = text[i], b = prefix[i];
    if (a >= 'A' && a <= 'Z') a = static_cast<char>(a + 32);
    if (b >= 'A' && b <= 'Z') b = static_cast<char>(b + 32);
    if (a != b) return false;
  }
  return true;
}

// The decimal integer at the start of the text as strtol reads it (leading
// blanks skipped; no number gives 0), held to the 32-bit range.
int32_t leading_integer(std::string_view text) {
  const std::string copy(text);
  errno = 0;
  long v = std::strtol(copy.c_str(), nullptr, 10);
  if (v > INT32_MAX) v = INT32_MAX;
  if (v < INT32_MIN) v = INT32_MIN;
  return static_cast<int32_t>(v);
}

std::string_view without_line_end(std::string_view s) {
  while (!s.empty() && (s.back() == '\r' || s.back() == '\n')) s.remove_suffix(1);
  return s;
}

}  // namespace

std::string tv4gl_beside(std::string_view program_folder) {
  std::string path(program_folder);
  if (!path.empty() && path.back() != '/') path += '/';
  return path + "tv4gl";
}

std::string tv4gl_path() {
  const std::string self = platform::executable_path();
  if (self.empty()) return {};
  return tv4gl_beside(std::string_view(self).substr(0, self.rfind('/') + 1));
}

std::vector<std::string> tv4gl_arguments(const std::string& tv4gl_path, std::string_view verb,
                                         const std::string& main_source, const std::string& result_file) {
  return {tv4gl_path, "/TVDEV", "/BUILD", "/" + std::string(verb), main_source, result_file};
}

BuildResults read_build_results(std::string_view contents) {
  BuildResults r;
  std::string previous_file;
  while (!contents.empty()) {
    const size_t lf = contents.find('\n');
    std::string_view line = contents.substr(0, lf);
    contents.remove_prefix(lf == std::string_view::npos ? contents.size() : lf + 1);
    while (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty() || line.front() == '!') continue;
    if (line.find('|') == std::string_view::npos) continue;
    const std::string_view tag = take_field(&line);
    if (tag == "$info" || tag == "$project_error") {
      r.text.append(line).append("\r\n");
      if (tag == "$project_error") r.failure = true;
    } else if (tag == "$error") {
      const std::string_view file = take_field(&line);
      const std::string_view number = take_field(&line);
      const std::string_view column = take_field(&line);
      if (file != previous_file) {
        previous_file.assign(file);
        r.text.append("File: ").append(file).append("\r\n");
      }
      r.text.append("    (line ").append(number).append(", column ").append(column).append("): ");
      r.text.append(line).append("\r\n");
      r.failure = true;
      ++r.error_lines;
    }
  }
  return r;
}

bool read_build_results_file(const std::string& path, BuildResults* out) {
  *out = BuildResults{};
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  const std::string contents{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  if (in.bad()) return false;
  *out = read_build_results(contents);
  return true;
}

bool settle_run_outcome(const RunEnd& end, BuildResults* results) {
  char line[96];
  if (end.signalled) {
    std::snprintf(line, sizeof line, "TV4GL was ended by signal %d.\r\n", static_cast<int>(end.code));
  } else if (end.code != 0 && results->error_lines == 0) {
    std::snprintf(line, sizeof line, "TV4GL ended with status %d and reported no error.\r\n",
                  static_cast<int>(end.code));
  } else {
    return !results->failure;
  }
  results->text += line;
  results->failure = true;
  return false;
}

PaneMark build_pane_mark(std::string_view line) {
  while (!line.empty() && (is_blank(line.front()) || line.front() == '\r' || line.front() == '\n'))
    line.remove_prefix(1);
  if (starts_with_nocase(line, "(line") || starts_with_nocase(line, "Errors (")) return PaneMark::kError;
  if (runtime::is_clean_build_text(line)) return PaneMark::kSuccess;
  return PaneMark::kNone;
}

bool parse_result_jump(const std::vector<std::string>& lines, size_t clicked, ResultJump* jump) {
  if (clicked >= lines.size()) return false;
  std::string_view line = without_line_end(lines[clicked]);
  if (line.size() <= 5 || line.substr(0, 5) != "    (") return false;
  line.remove_prefix(5);
  const size_t first = line.find_first_of(",)");
  const std::string_view line_piece = trim_blanks(line.substr(0, first));
  line.remove_prefix(first == std::string_view::npos ? line.size() : first + 1);
  const std::string_view column_piece = trim_blanks(line.substr(0, line.find(')')));
  for (size_t i = clicked; i-- > 0;) {
    std::string_view above = without_line_end(std::string_view(lines[i]).substr(0, 1023));
    if (!starts_with_nocase(above, "File: ")) continue;
    std::string file(above.substr(6));
    // A name without an extension is an include file's ("." after the first
    // character of the name's last part).
    const size_t slash = file.rfind('/');
    const size_t name_at = slash == std::string::npos ? 0 : slash + 1;
    if (file.size() - name_at < 2 || file.find('.', name_at + 1) == std::string::npos) file += ".tvinc";
    jump->file = std::move(file);
    const int32_t l = leading_integer(line_piece.size() > 5 ? line_piece.substr(5) : std::string_view());
    const int32_t c = leading_integer(column_piece.size() > 7 ? column_piece.substr(7) : std::string_view());
    jump->line_number = l;
    jump->line = l > 0 ? l - 1 : 0;
    jump->column = c > 0 ? c - 1 : 0;
    return true;
  }
  return false;
}

int deploy_password_forget() {
  (void)console::registry$delete_value(runtime::logical$registry_path(kDeployPasswordName));
  char value[256];
  int32_t length = 0;
  const int looked = console::logical$registry_lookup(&length, sizeof value, value,
                                                      static_cast<int32_t>(kDeployPasswordName.size()),
                                                      kDeployPasswordName.data());
  return looked == 0 ? EACCES : 0;
}

bool deploy_environment(std::string_view typed_password, std::vector<std::string>* environment,
                        std::string* refusal) {
  std::string password(typed_password);
  int32_t length = static_cast<int32_t>(password.size());
  common::password_dialog_filter(password.data(), length);
  password.resize(static_cast<size_t>(length));
  if (password.empty() && !typed_password.empty()) {
    refusal->assign(kPasswordRefused);
    return false;
  }
  const std::string prefix = std::string(kDeployPasswordName) + "=";
  environment->clear();
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
    if (std::string_view(*e).substr(0, prefix.size()) != prefix) environment->emplace_back(*e);
  }
  environment->push_back(prefix + password);
  return true;
}

}  // namespace tv::ide
