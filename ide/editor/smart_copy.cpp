// SmartCopy's continuation and list modes (see smart_copy.h).
#include "ide/editor/smart_copy.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

namespace tv::ide {

namespace {

bool blank(char c) { return c == ' ' || c == '\t'; }
bool lower(char c) { return c >= 'a' && c <= 'z'; }
bool upper(char c) { return c >= 'A' && c <= 'Z'; }
char to_upper(char c) { return lower(c) ? char(c - 32) : c; }
char to_lower(char c) { return upper(c) ? char(c + 32) : c; }

std::string rtrim(std::string_view s) {
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  return std::string(s);
}

size_t first_non_blank(std::string_view s, size_t from = 0) {
  while (from < s.size() && blank(s[from])) ++from;
  return from;
}

std::string without_blanks(std::string_view s) {
  std::string out;
  for (const char c : s)
    if (!blank(c)) out += c;
  return out;
}

bool equal_nocase_at(std::string_view text, size_t at, std::string_view word) {
  if (word.empty() || at + word.size() > text.size()) return false;
  for (size_t i = 0; i < word.size(); ++i)
    if (to_upper(text[at + i]) != to_upper(word[i])) return false;
  return true;
}

int32_t indent_width(std::string_view line, int32_t tab_size) {
  int32_t w = 0;
  for (const char c : line) {
    if (c == ' ') ++w;
    else if (c == '\t') w += tab_size > 0 ? tab_size - w % tab_size : 1;
    else break;
  }
  return w;
}

bool line_blank(std::string_view line) { return first_non_blank(line) == line.size(); }

// The first line of the block of kind 1 around `line`: walking up it stops at
// a blank line, the document's start, or a line less indented.
int32_t block_first(const std::vector<std::string>& lines, int32_t line, int32_t tab_size) {
  const int32_t indent = indent_width(lines[size_t(line)], tab_size);
  int32_t first = line;
  while (first > 0) {
    const std::string& above = lines[size_t(first - 1)];
    if (line_blank(above) || indent_width(above, tab_size) < indent) break;
    --first;
  }
  return first;
}

SmartCopyResult edit(int32_t sl, int32_t sc, int32_t el, int32_t ec, std::string text, int32_t cl, int32_t cc) {
  SmartCopyResult r;
  r.outcome = SmartCopyResult::Outcome::kEdit;
  r.start_line = sl;
  r.start_col = sc;
  r.end_line = el;
  r.end_col = ec;
  r.text = std::move(text);
  r.cursor_line = cl;
  r.cursor_col = cc;
  return r;
}

// ---- continuation mode ----------------------------------------------------------

SmartCopyResult continuation(const std::vector<std::string>& lines, int32_t cl, const std::string& current) {
  const std::string& above = lines[size_t(cl - 1)];
  const bool has_prev = !current.empty() && !line_blank(current);
  const char prev = has_prev ? current.back() : '\0';
  size_t start = 0, end = above.size();   // the piece: [start, end)
  if (has_prev && !is_name_char(prev)) {
    // Case 2: after the previous character's first place in the line above.
    const size_t at = above.find(prev);
    if (at != std::string::npos) {
      start = at + 1;
      const size_t s = first_non_blank(above, start);
      size_t e = std::string::npos;
      auto find_any = [&](const char* set) { return above.find_first_of(set, s); };
      if (prev == '"' || prev == '\'') {
        e = find_any(":;,");
        if (e != std::string::npos) ++e;
      } else if (prev == '#') {
        e = find_any(":'\"");
        if (e != std::string::npos) ++e;
      } else if (prev == '=' || prev == ':' || prev == ',') {
        size_t i = s;
        while (i < above.size() && !is_name_char(above[i])) ++i;
        while (i < above.size() && is_name_char(above[i])) ++i;
        if (i < above.size()) e = i + 1;
      } else {
        size_t i = s;
        while (i < above.size() && !is_name_char(above[i])) ++i;
        if (i < above.size()) e = i;
      }
      if (e != std::string::npos) end = e;
    }
  } else {
    // Case 1: past the line above's first character, to its next delimiter.
    const size_t p = first_non_blank(above) + 1;
    size_t e = p <= above.size() ? above.find_first_of("():;,=", p) : std::string::npos;
    if (has_prev && e != std::string::npos && above[e] == '(') e = above.find_first_of("():;,=", e + 1);
    if (e == std::string::npos) {
      if (has_prev) return {};   // nothing to continue with
      end = above.size();
    } else if (has_prev) {
      start = e;
      end = e + 1;
    } else {
      end = e + 1;
    }
  }
  if (end < above.size() && above[end] == ' ') ++end;
  std::string piece = above.substr(start, end - start);
  if (current.empty() || blank(current.back())) piece.erase(0, first_non_blank(piece));
  if (piece.empty()) return {};
  const int32_t at = int32_t(current.size());
  return edit(cl, at, cl, at, piece, cl, at + int32_t(piece.size()));
}

// ---- list mode ------------------------------------------------------------------

std::string first_name_of(std::string_view item) {
  size_t i = 0;
  while (i < item.size() && !is_name_char(item[i])) ++i;
  while (i < item.size() && blank(item[i])) ++i;
  const size_t from = i;
  while (i < item.size() && is_name_char(item[i])) ++i;
  std::string name = rtrim(item.substr(from, i - from));
  if (!name.empty() && (name.back() == '$' || name.back() == '%' || name.back() == '?')) name.pop_back();
  return name;
}

SmartCopyResult list_mode(const std::vector<std::string>& lines, int32_t cl, std::string line, bool slash,
                          int32_t tab_size) {
  const std::string& original = lines[size_t(cl)];
  const size_t fnb = first_non_blank(line);
  size_t list_at = fnb;
  if (slash) list_at = first_non_blank(line, list_at + 1);
  const bool dot = list_at < line.size() && line[list_at] == '.';
  if (dot) list_at = first_non_blank(line, list_at + 1);
  // The repeat count after a grave accent.
  int32_t repeat = 1;
  if (const size_t grave = line.find('`'); grave != std::string::npos) {
    const std::string count = without_blanks(line.substr(grave + 1));
    char* stop = nullptr;
    const long n = count.empty() ? 0 : std::strtol(count.c_str(), &stop, 10);
    if (count.empty() || *stop != '\0' || n < 1 || n > 99) return {};
    repeat = int32_t(n);
    line.resize(grave);
    const std::string left = without_blanks(line);
    if (left == "/" || left == "." || left.empty()) line += "0=0";
  }
  list_at = std::min(list_at, line.size());
  const std::string list = line.substr(list_at);
  const size_t comma = list.find(',');
  const std::string first_item = list.substr(0, comma);
  const std::string first_name = first_name_of(first_item);
  const size_t eq = line.find('=');
  std::string template_name, names_text;
  std::string open, close;
  if (eq != std::string::npos) {
    for (const char c : line.substr(0, eq))
      if (!blank(c) && !(slash && c == '/') && !(dot && c == '.')) template_name += c;
    names_text = without_blanks(line.substr(eq + 1));
  } else {
    if (first_name.empty()) return {};
    names_text = comma != std::string::npos ? without_blanks(list) : first_name;
    const size_t name_at = line.find(first_name, list_at);
    if (name_at != fnb) {
      const size_t l = first_non_blank(list);
      if (l < list.size() && !is_name_char(list[l])) open = std::string(1, list[l]);
    }
    if (name_at != std::string::npos && name_at + first_name.size() < line.size()) {
      const char after = line[name_at + first_name.size()];
      if (after != ',') close = std::string(1, after);
    }
    if (close.empty() || close == " " || close == "\t") {
      const bool both_empty = open.empty() && close.empty();
      close = ")";
      if (both_empty) open = "(";
    }
  }
  // The template lines.
  const int32_t first_template = slash ? block_first(lines, cl - 1, tab_size) : cl - 1;
  std::vector<std::string> templates;
  for (int32_t l = first_template; l < cl; ++l) templates.push_back(lines[size_t(l)]);
  if (eq == std::string::npos) {
    for (const std::string& t : templates) {
      size_t from = 0;
      if (!open.empty()) {
        const size_t o = t.find(open);
        if (o == std::string::npos) {
          if (slash) continue;
          return {};
        }
        from = o + open.size();
      }
      const size_t c = t.find(close, from);
      if (c == std::string::npos || c == from) {
        if (slash) continue;
        return {};
      }
      template_name = t.substr(from, c - from);
      break;
    }
  }
  if (template_name.empty()) return {};
  // The names: the list's items, the first one replaced by the first name.
  std::vector<std::string> names;
  {
    const std::string all = names_text + ",";
    size_t pos = 0;
    bool first = true;
    for (size_t c = all.find(','); c != std::string::npos; pos = c + 1, c = all.find(',', pos)) {
      std::string item = all.substr(pos, c - pos);
      if (first && eq == std::string::npos) item = first_name;
      first = false;
      if (!item.empty()) names.push_back(item);
    }
  }
  if (names.empty()) return {};
  const std::string indent = original.substr(0, first_non_blank(original));
  if (dot) {
    std::vector<std::string> rewritten = templates;
    for (const std::string& n : names)
      for (std::string& t : rewritten) t = replace_matching_case(t, template_name, n);
    std::string text;
    for (const std::string& t : rewritten) text += t + "\n";
    text += indent;
    const int32_t next = cl + 1 < int32_t(lines.size()) ? cl + 1 : cl;
    const int32_t next_col = next == cl ? int32_t(indent.size()) : int32_t(lines[size_t(next)].size());
    return edit(first_template, 0, cl, int32_t(original.size()), text, next, next_col);
  }
  std::vector<std::string> generated;
  for (const std::string& n : names) {
    if (slash) generated.emplace_back();
    for (const std::string& t : templates) generated.push_back(replace_matching_case(t, template_name, n));
  }
  std::string text;
  for (int32_t k = 0; k < repeat; ++k)
    for (const std::string& g : generated) text += g + "\n";
  text += indent;
  const int32_t cursor_line = cl + int32_t(generated.size()) * repeat;
  return edit(cl, 0, cl, int32_t(original.size()), text, cursor_line, int32_t(indent.size()));
}

}  // namespace

bool is_name_char(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == ' ' || c == '\t' || c == '$' || c == '%' ||
         c == '?' || c == '_';
}

std::string adapt_case(std::string n, std::string_view m) {
  char last_letter = '\0';
  const size_t both = std::min(n.size(), m.size());
  for (size_t i = 0; i < both; ++i) {
    if (m[i] == '_') n[i] = upper(last_letter) ? to_upper(n[i]) : to_lower(n[i]);
    else if (lower(m[i]) && upper(n[i])) n[i] = to_lower(n[i]);
    else if (upper(m[i]) && lower(n[i])) n[i] = to_upper(n[i]);
    if (upper(m[i]) || lower(m[i])) last_letter = m[i];
  }
  if (n.size() > m.size() && !m.empty()) {
    const bool up = upper(m.back());
    for (size_t i = m.size(); i < n.size(); ++i) n[i] = up ? to_upper(n[i]) : to_lower(n[i]);
  }
  return n;
}

std::string replace_matching_case(std::string_view text, std::string_view old_name, std::string_view name) {
  std::string out;
  size_t i = 0;
  while (i < text.size()) {
    if (equal_nocase_at(text, i, old_name)) {
      out += adapt_case(std::string(name), text.substr(i, old_name.size()));
      i += old_name.size();
    } else {
      out += text[i++];
    }
  }
  return out;
}

SmartCopyResult smart_copy(const std::vector<std::string>& lines, int32_t cursor_line, int32_t cursor_col,
                           int32_t tab_size) {
  if (cursor_line < 1 || cursor_line >= int32_t(lines.size())) return {};
  const std::string current = rtrim(lines[size_t(cursor_line)]);
  if (cursor_col < int32_t(current.size())) {
    SmartCopyResult r;
    r.outcome = SmartCopyResult::Outcome::kFailAtEnd;
    r.cursor_line = cursor_line;
    r.cursor_col = int32_t(current.size());
    return r;
  }
  const size_t f = first_non_blank(current);
  char first = f < current.size() ? current[f] : '\0';
  const char last = current.empty() ? '\0' : current.back();
  const bool slash = first == '/';
  if (slash) {
    const size_t next = first_non_blank(current, f + 1);
    first = next < current.size() ? current[next] : '\0';
  }
  const bool list = (first != '\0' && std::string_view("(\"'.`").find(first) != std::string_view::npos) ||
                    current.find('=') != std::string::npos ||
                    (first != '\0' && is_name_char(first) && is_name_char(last));
  if (list) return list_mode(lines, cursor_line, current, slash, tab_size);
  if (slash) return {};
  return continuation(lines, cursor_line, current);
}

}  // namespace tv::ide
