// The version text of TVDEV's update check (ide/workbench/update_check.h) on
// any text, read over the values of an earlier text (the bytes after the
// first NUL): every value is trimmed and holds no line end, the notes are
// whole CR LF lines, a text is usable only with both a version and a build,
// no version is newer than itself and of two only one can be newer, and
// every address found in the notes or in the whole text is one word that
// begins with http://, https:// or mailto:.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "fuzz/fuzz_target.h"
#include "ide/workbench/update_check.h"

namespace {

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "version text: %s\n", what);
  std::abort();
}

bool trimmed_line(const std::string& v) {
  if (v.find_first_of("\r\n") != std::string::npos) return false;
  return v.empty() || (v.front() != ' ' && v.front() != '\t' && v.back() != ' ' && v.back() != '\t');
}

bool starts_nocase(std::string_view s, std::string_view p) {
  if (s.size() < p.size()) return false;
  for (size_t i = 0; i < p.size(); ++i) {
    char c = s[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != p[i]) return false;
  }
  return true;
}

void check_addresses(std::string_view text) {
  for (const std::string& a : tv::ide::find_note_addresses(text)) {
    if (a.find_first_of(" \t\r\n") != std::string::npos) fail("an address of more than one word");
    if (!starts_nocase(a, "http://") && !starts_nocase(a, "https://") && !starts_nocase(a, "mailto:"))
      fail("an address of another scheme");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tv::ide;
  const std::string_view all(reinterpret_cast<const char*>(data), size);
  const size_t nul = all.find('\0');
  const std::string_view text = all.substr(0, nul);
  VersionText v;
  if (nul != std::string_view::npos) parse_version_text(all.substr(nul + 1), &v);
  const VersionText before = v;
  parse_version_text(text, &v);
  for (const std::string* value : {&v.version, &v.build, &v.urgency})
    if (!trimmed_line(*value)) fail("a value with a line end or blanks at an end");
  if (!v.notes.empty() && (v.notes.size() < 2 || v.notes.compare(v.notes.size() - 2, 2, "\r\n") != 0))
    fail("unfinished notes");
  if (v.usable() != (v.has_version && v.has_build)) fail("usable without both values");
  if (before.has_version && !v.has_version) fail("a version forgotten");
  if (v.has_version && v.version.empty()) fail("an empty version counted");
  if (!std::isfinite(decimal_value(v.version))) fail("a version that is no finite number");
  if (is_newer_version(v.version, v.build, v.version, v.build)) fail("newer than itself");
  if (is_newer_version(v.version, v.build, before.version, before.build) &&
      is_newer_version(before.version, before.build, v.version, v.build))
    fail("each newer than the other");
  check_addresses(v.notes);
  check_addresses(text);
  for (const std::string& a : find_note_addresses(text))
    if (openable_address(a) && a.find_first_of("\x01\x02\x7f") != std::string::npos) fail("a control opened");
  return 0;
}
