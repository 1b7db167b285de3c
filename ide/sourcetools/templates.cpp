// The program and routine templates on an edit model (see templates.h).
#include "ide/sourcetools/templates.h"

#include <cctype>
#include <ctime>

namespace tv::ide {

namespace {

bool replace_first(std::string* text, std::string_view what, std::string_view with) {
  const size_t at = text->find(what);
  if (at == std::string::npos) return false;
  text->replace(at, what.size(), with);
  return true;
}

bool is_blank(const SECEdit& m, int32_t line) { return TrimBlanks(m.line_text(line)).empty(); }

bool begins_with_routines_banner(std::string_view text) {
  return text.starts_with("!         R o u t i n e s") || text.starts_with("//         R o u t i n e s");
}

}  // namespace

int IsCommentLine(std::string_view text) {
  if (text.starts_with("!")) return 1;
  if (text.starts_with("//")) return 2;
  return 0;
}

std::string AsciiLower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

std::string_view TrimBlanks(std::string_view s) {
  s = SkipBlanks(s);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

std::string_view SkipBlanks(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  return text;
}

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(text[i])) != std::tolower(static_cast<unsigned char>(prefix[i])))
      return false;
  return true;
}

bool FindLineWithPrefix(const SECEdit& model, std::string_view prefix, SECEditLineCol start, bool forward,
                        SECEditLineCol* found) {
  const int32_t last = model.GetLastLine();
  auto test = [&](int32_t line) {
    const std::string_view text = model.line_text(line);
    const std::string_view rest = SkipBlanks(text);
    if (!StartsWithNoCase(rest, prefix)) return false;
    const int32_t col = static_cast<int32_t>(text.size() - rest.size());
    if (line == start.line && (forward ? col < start.col : col >= start.col)) return false;
    *found = {line, col};
    return true;
  };
  if (forward) {
    for (int32_t l = std::max(start.line, 0); l <= last; ++l)
      if (test(l)) return true;
  } else {
    for (int32_t l = std::min(start.line, last); l >= 0; --l)
      if (test(l)) return true;
  }
  return false;
}

bool IsRoutineStatement(std::string_view text) {
  const std::string t = AsciiLower(SkipBlanks(text));
  if (t.starts_with("routine")) return true;
  for (const char* kw : {"private", "public"}) {
    if (!t.starts_with(kw)) continue;
    const std::string_view rest = SkipBlanks(std::string_view(t).substr(std::string_view(kw).size()));
    if (rest.size() > 6 && rest.starts_with("routine")) return true;
  }
  return false;
}

bool FindRoutineStatement(const SECEdit& model, SECEditLineCol start, bool forward, SECEditLineCol* found) {
  const int32_t last = model.GetLastLine();
  auto test = [&](int32_t line) {
    const std::string_view text = model.line_text(line);
    if (!IsRoutineStatement(text)) return false;
    const int32_t col = static_cast<int32_t>(text.size() - SkipBlanks(text).size());
    if (line == start.line && (forward ? col < start.col : col >= start.col)) return false;
    *found = {line, col};
    return true;
  };
  if (forward) {
    for (int32_t l = std::max(start.line, 0); l <= last; ++l)
      if (test(l)) return true;
  } else {
    for (int32_t l = std::min(start.line, last); l >= 0; --l)
      if (test(l)) return true;
  }
  return false;
}

std::string FormatToday(const char* pattern) {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char buffer[128];
  const size_t n = std::strftime(buffer, sizeof buffer, pattern, &local);
  return std::string(buffer, n);
}

std::string ToModelBreaks(const SECEdit& model, std::string_view text) {
  const std::string br = model.line_break();
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    if (text[i] == '\n') {
      out += br;
      continue;
    }
    out += text[i];
  }
  return out;
}

SECEditLineCol InsertTemplateAt(SECEdit& model, std::string_view placeholder, std::string text, int32_t line,
                                int32_t col) {
  if (line > model.GetLastLine()) {
    const int32_t last = model.GetLastLine();
    (void)model.InsertTextAt(last, model.GetLineRawLength(last), model.line_break());
    line = model.GetLastLine();
    col = 0;
  }
  const size_t at = text.find(placeholder);
  SECEditLineCol result{0, 0};
  if (at != std::string::npos) {
    text.erase(at, placeholder.size());
    int32_t lines = 0;
    size_t line_start = 0;
    for (size_t i = 0; i < at; ++i)
      if (text[i] == '\n') ++lines, line_start = i + 1;
    // The placeholder's own column (the cursor lands where it stood).
    result = {line + lines, static_cast<int32_t>(at - line_start) + (lines == 0 ? col : 0)};
  }
  (void)model.InsertTextAt(line, col, ToModelBreaks(model, text));
  return result;
}

void FillListPlaceholder(std::string* text, std::string_view placeholder, std::string_view value) {
  const size_t at = text->find(placeholder);
  if (at == std::string::npos) return;
  text->erase(at, placeholder.size());
  if (value.empty()) return;
  if (value.find(',') == std::string_view::npos) {
    text->insert(at, value);
    return;
  }
  const size_t lf = text->rfind('\n', at == 0 ? 0 : at - 1);
  const std::string prefix =
      (lf == std::string::npos || lf >= at) ? "\r\n" + text->substr(0, at) : "\r\n" + text->substr(lf + 1, at - lf - 1);
  std::string filled;
  size_t start = 0;
  bool first = true;
  for (;;) {
    const size_t comma = value.find(',', start);
    std::string_view item = value.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start);
    while (!item.empty() && item.front() == ' ') item.remove_prefix(1);
    if (!first) filled += prefix;
    filled += item;
    first = false;
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  text->insert(at, filled);
}

std::string FillProgramTemplate(std::string text, std::string_view program, std::string_view author,
                                std::string_view company, std::string_view date) {
  replace_first(&text, "@1", program);
  replace_first(&text, "@2", author);
  replace_first(&text, "@3", company);
  replace_first(&text, "@4", date);
  return text;
}

SECEditLineCol InsertProgramTemplate(SECEdit& model, const SourceToolsState& tools, SECEditLineCol at,
                                     std::string_view program, std::string_view author, std::string_view company) {
  const std::string text =
      FillProgramTemplate(tools.program_template, program, author, company, FormatToday("%B %d, %Y"));
  return InsertTemplateAt(model, "@5", text, at.line, at.col);
}

bool BuildRoutineStatement(RoutineNameFields* f, std::string* statement, std::string* error) {
  if (f->name.find('_') == std::string::npos) {
    *error = kUnderscoreText;
    return false;
  }
  for (char& c : f->name)
    if (c == ' ') c = '_';
  *statement = f->name;
  int clauses = 0;
  auto append = [&](const std::string& field, const char* keyword) {
    if (field.empty()) return;
    if (clauses++ > 0) *statement += ", ";
    *statement += keyword;
    *statement += field;
  };
  append(f->with, " with ");
  append(f->returning, " returning ");
  append(f->priv, f->with.empty() && f->returning.empty() ? ": private " : " private ");
  return true;
}

namespace {

// The display width of a line's leading white space (tabs to the model's
// stops), and its length in bytes.
int32_t indent_width(const SECEdit& model, std::string_view text, size_t* bytes) {
  size_t n = 0;
  while (n < text.size() && (text[n] == ' ' || text[n] == '\t')) ++n;
  *bytes = n;
  return model.ConvertColumnInString(text.substr(0, n), static_cast<int32_t>(n), false);
}

}  // namespace

void MoveSelectionIntoBody(SECEdit& model, const SourceSelection& selection, std::string_view call,
                           std::string* text) {
  const size_t p = text->find("@4");
  if (p == std::string::npos) return;
  text->erase(p, 2);
  if (!selection.active || selection.start == selection.end) return;
  std::string s;
  (void)model.GetText(&s, selection.start.line, selection.start.col, selection.end.line, selection.end.col);
  const bool ends_with_break = s.ends_with("\r\n") || s.ends_with("\n");
  // The lines of the selection, each with its own line number.
  std::vector<std::string_view> lines;
  {
    std::string_view rest = s;
    while (!rest.empty()) {
      const size_t lf = rest.find('\n');
      std::string_view line = rest.substr(0, lf);
      if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
      lines.push_back(line);
      if (lf == std::string_view::npos) break;
      rest.remove_prefix(lf + 1);
    }
  }
  if (lines.empty()) return;
  size_t base_bytes = 0;
  const int32_t base_width = indent_width(model, lines[0], &base_bytes);
  const std::string base(static_cast<size_t>(base_width), ' ');
  std::string moved = "  " + std::string(lines[0].substr(base_bytes)) + "\r\n";
  for (size_t i = 1; i < lines.size(); ++i) {
    size_t bytes = 0;
    const int32_t width = indent_width(model, lines[i], &bytes);
    const std::string_view body = lines[i].substr(bytes);
    if (body.empty()) continue;   // empty lines of the selection are dropped
    const int32_t relative = width >= base_width ? width - base_width : width;
    moved += std::string(static_cast<size_t>(relative), ' ') + "  " + std::string(body) + "\r\n";
  }
  moved.resize(moved.size() - 2);
  text->insert(p, moved);
  std::string call_text = base + std::string(call);
  if (ends_with_break) call_text += model.line_break();
  model.GroupCommands(true);
  (void)model.DeleteText(selection.start.line, selection.start.col, selection.end.line, selection.end.col);
  (void)model.InsertTextAt(selection.start.line, selection.start.col, call_text);
  model.GroupCommands(false);
}

int32_t FindRoutineInsertLine(SECEdit& model, SECEditLineCol cursor, bool has_selection) {
  const int32_t last = model.GetLastLine();
  auto step4 = [&]() -> int32_t {
    SECEditLineCol found;
    if (FindLineWithPrefix(model, "!         R o u t i n e s", cursor, true, &found) ||
        FindLineWithPrefix(model, "//         R o u t i n e s", cursor, true, &found)) {
      int32_t l = found.line;
      while (l <= model.GetLastLine() && IsCommentLine(model.line_text(l)) != 0) ++l;
      return std::min(l, model.GetLastLine());
    }
    if (FindLineWithPrefix(model, "end routine", cursor, true, &found)) return found.line + 1;
    if (FindLineWithPrefix(model, "end", cursor, true, &found) &&
        AsciiLower(TrimBlanks(model.line_text(cursor.line))) == "end")
      return found.line + 1;
    const int32_t end = model.GetLastLine();
    (void)model.InsertTextAt(end, model.GetLineRawLength(end), model.line_break());
    return model.GetLastLine();
  };
  if (has_selection) return step4();
  // Inside a routine: the line after its "end routine".
  SECEditLineCol r, e, r2, e2;
  if (FindRoutineStatement(model, cursor, false, &r)) {
    const bool closed_before = FindLineWithPrefix(model, "end routine", cursor, false, &e) && e.line > r.line;
    if (!closed_before && FindLineWithPrefix(model, "end routine", cursor, true, &e2)) {
      const bool other = FindRoutineStatement(model, cursor, true, &r2) && r2.line < e2.line;
      if (!other) return e2.line + 1;
    }
  }
  const std::string_view here = model.line_text(cursor.line);
  if (TrimBlanks(here).empty()) {
    for (int32_t l = cursor.line - 1; l > 0; --l) {
      const std::string_view t = SkipBlanks(model.line_text(l));
      if (TrimBlanks(t).empty()) continue;
      if (IsCommentLine(t) != 0) {
        if (begins_with_routines_banner(t)) return cursor.line;
        continue;
      }
      if (StartsWithNoCase(t, "end routine") || StartsWithNoCase(t, "stop")) return l + 1;
      return step4();
    }
    return step4();
  }
  if (IsCommentLine(SkipBlanks(here)) != 0 && (cursor.line == 1 || (cursor.line > 0 && is_blank(model, cursor.line - 1)))) {
    SECEditLineCol next;
    if (FindRoutineStatement(model, {cursor.line, 0}, true, &next)) {
      bool all_comments = true;
      for (int32_t l = cursor.line + 1; l < next.line; ++l)
        if (IsCommentLine(SkipBlanks(model.line_text(l))) == 0) all_comments = false;
      if (all_comments) return cursor.line;
    }
  }
  (void)last;
  return step4();
}

SECEditLineCol InsertRoutineTemplate(SECEdit& model, const SourceToolsState& tools, SECEditLineCol cursor,
                                     const SourceSelection& selection, const RoutineNameFields& fields,
                                     std::string_view statement, bool is_source) {
  std::string text = is_source ? tools.routine_template : tools.c_routine_template;
  replace_first(&text, "@3", statement);
  std::string spaced;
  for (char c : fields.name) spaced += std::string(1, c) + " ";
  replace_first(&text, "@1", spaced);
  FillListPlaceholder(&text, "@5", fields.with);
  FillListPlaceholder(&text, "@7", fields.returning);
  FillListPlaceholder(&text, "@6", fields.priv);
  MoveSelectionIntoBody(model, selection, fields.name, &text);
  const SECEditLineCol from = selection.active ? selection.start : cursor;
  const int32_t i = FindRoutineInsertLine(model, from, selection.active);
  // The blank lines around the insertion line collapse into the template's.
  int32_t a = i - 1;
  while (a > 0 && is_blank(model, a)) --a;
  int32_t b = i;
  while (b <= model.GetLastLine() && is_blank(model, b)) ++b;
  if (a + 1 <= model.GetLastLine() && a + 1 < b) {
    if (b > model.GetLastLine()) {
      const int32_t end = model.GetLastLine();
      (void)model.DeleteText(a + 1, 0, end, model.GetLineRawLength(end));
    } else {
      (void)model.DeleteText(a + 1, 0, b, 0);
    }
  }
  return InsertTemplateAt(model, "@2", text, a + 1, 0);
}

}  // namespace tv::ide
