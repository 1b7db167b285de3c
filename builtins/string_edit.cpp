// The EDIT$ option passes and char$upcase; EDIT$'s handler.
#include "builtins/string_edit.h"

#include "builtins/intrinsic_frame.h"
#include "builtins/internal.h"
#include "runtime/status_codes.h"

namespace tv::builtins {
namespace {

bool blank(char c) { return c == ' ' || c == '\t'; }
bool control(char c) { return c == '\r' || c == '\n' || c == '\f' || c == 27 || c == 127 || c == 0; }

// Copies the quoted section that starts at s[i] (a double quote) to out and
// returns the index after it; an unpartnered quote protects the rest.
size_t copy_quoted(const std::string& s, size_t i, std::string& out) {
  const size_t close = s.find('"', i + 1);
  const size_t end = close == std::string::npos ? s.size() : close + 1;
  out.append(s, i, end - i);
  return end;
}

template <typename Keep>
std::string discard(const std::string& s, bool keep_quoted, Keep keep) {
  std::string out;
  for (size_t i = 0; i < s.size();) {
    if (keep_quoted && s[i] == '"') {
      i = copy_quoted(s, i, out);
      continue;
    }
    if (keep(s[i])) out += s[i];
    ++i;
  }
  return out;
}

template <typename Change>
void change(std::string& s, bool keep_quoted, Change ch) {
  for (size_t i = 0; i < s.size(); ++i) {
    if (keep_quoted && s[i] == '"') {
      const size_t close = s.find('"', i + 1);
      if (close == std::string::npos) return;
      i = close;
      continue;
    }
    s[i] = ch(s[i]);
  }
}

}  // namespace

std::string text_edit(std::string_view source, int options) {
  std::string s(source);
  const bool keep_quoted = (options & kEditKeepQuoted) != 0;
  if (options & kEditDiscardBlanks) s = discard(s, keep_quoted, [](char c) { return !blank(c); });
  if (options & kEditDiscardControls) s = discard(s, keep_quoted, [](char c) { return !control(c); });
  if (options & kEditLeading) {
    size_t b = 0;
    while (b < s.size() && blank(s[b])) ++b;
    s.erase(0, b);
  }
  if (options & kEditReduce) {
    std::string out;
    bool in_run = false;
    for (size_t i = 0; i < s.size();) {
      if (keep_quoted && s[i] == '"') {
        i = copy_quoted(s, i, out);  // copied as it is; a run of blanks goes on across it
        continue;
      }
      if (blank(s[i])) {
        if (!in_run) out += ' ';
        in_run = true;
      } else {
        out += s[i];
        in_run = false;
      }
      ++i;
    }
    s = out;
  }
  if (options & kEditUpper) change(s, keep_quoted, [](char c) { return c >= 'a' && c <= 'z' ? char(c - 32) : c; });
  if (options & kEditBrackets)
    change(s, keep_quoted, [](char c) { return c == '[' ? '(' : c == ']' ? ')' : c; });
  if (options & kEditTrailing) {
    while (!s.empty() && blank(s.back())) s.pop_back();
  }
  return s;
}

unsigned char char$upcase(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 224 && c <= 242) ? static_cast<unsigned char>(c & ~0x20) : c;
}

// EDIT$(s, options): a third argument is not supported (270).
uint8_t* fn$edit$() {
  IntrinsicFrame f;
  if (f.has(3)) runtime::signal_error(status::NOTYETSUP);
  const ArgText s = arg_text(f.string(1));
  const std::string out = text_edit(std::string_view(s.p, size_t(s.n)), f.integer(2));
  IntrinsicFrame::check(runtime::str$copy_text(f.result_string(), int32_t(out.size()), out.data()));
  return f.finish();
}

}  // namespace tv::builtins
