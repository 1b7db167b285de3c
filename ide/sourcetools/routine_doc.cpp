// Routine documentation and the debug trace (see routine_doc.h).
#include "ide/sourcetools/routine_doc.h"

#include <algorithm>
#include <cctype>

#include "ide/sourcetools/organizer.h"
#include "ide/sourcetools/templates.h"

namespace tv::ide {

namespace {

bool comment_or_empty(std::string_view text) {
  const std::string_view t = SkipBlanks(text);
  return t.empty() || t.size() == 1 || IsCommentLine(t) != 0;
}

// The text after a comment marker, leading blanks removed.
std::string_view after_marker(std::string_view t) {
  t = SkipBlanks(t);
  if (t.starts_with("//")) return SkipBlanks(t.substr(2));
  if (t.starts_with("!")) return SkipBlanks(t.substr(1));
  return {};
}

bool is_doc_line(std::string_view text, std::string_view* rest) {
  const std::string_view t = SkipBlanks(text);
  if (t.starts_with("!>")) {
    *rest = t.substr(2);
    return true;
  }
  if (t.starts_with("//>")) {
    *rest = t.substr(3);
    return true;
  }
  return false;
}

bool word_char(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '$' || c == '%' || c == '?';
}

bool add_variable(std::vector<DocVariable>* vars, const std::string& name, const std::string& section) {
  for (const DocVariable& v : *vars)
    if (v.name == name) return false;
  vars->push_back({name, " ", section});
  return true;
}

}  // namespace

bool LocateRoutineHeader(const SECEdit& model, SECEditLineCol cursor, RoutineHeader* h) {
  *h = RoutineHeader{};
  SECEditLineCol r, e;
  if (FindRoutineStatement(model, {cursor.line, model.GetLineLength(cursor.line) + 1}, false, &r) &&
      FindLineWithPrefix(model, "end routine", {r.line + 1, 0}, true, &e) && e.line >= cursor.line) {
    h->statement = r.line;
    h->end = e.line;
  } else {
    int32_t l = cursor.line;
    while (l <= model.GetLastLine() && comment_or_empty(model.line_text(l))) ++l;
    if (l > model.GetLastLine()) return false;
    const std::string low = AsciiLower(model.line_text(l));
    const size_t at = low.find("routine");
    if (at == std::string::npos) return false;
    const std::string before(TrimBlanks(std::string_view(low).substr(0, at)));
    if (!before.empty() && before != "private" && before != "public") return false;
    if (!FindLineWithPrefix(model, "end routine", {l + 1, 0}, true, &e)) return false;
    h->statement = l;
    h->end = e.line;
  }
  for (const char* frame : {"!%", "//%"}) {
    for (int32_t l = h->statement - 1; l >= 0 && h->bottom_frame < 0; --l)
      if (SkipBlanks(model.line_text(l)).starts_with(frame)) h->bottom_frame = l;
    if (h->bottom_frame >= 0) break;
  }
  if (h->bottom_frame < 0) return false;
  // IsCommentBlock: only comments or empty lines between the frame and the
  // statement.
  for (int32_t l = h->bottom_frame + 1; l < h->statement - 1; ++l)
    if (!comment_or_empty(model.line_text(l))) return false;
  return true;
}

bool ScanHeaderTags(const SECEdit& model, RoutineHeader* h) {
  for (int32_t l = h->bottom_frame - 1; l >= 0; --l) {
    const std::string_view t = SkipBlanks(model.line_text(l));
    if (TrimBlanks(t).empty()) continue;
    if (IsCommentLine(t) == 0) return false;
    if (t.starts_with("!%") || t.starts_with("!//") || t.starts_with("//////") || t.starts_with("!!!!!!")) {
      h->top_frame = l;
      break;
    }
    const std::string_view word = after_marker(t);
    if (word.starts_with("Expected")) h->expected = l;
    else if (word.starts_with("Local")) h->local = l;
    else if (word.starts_with("Results")) h->results = l;
  }
  if (h->top_frame < 0) return false;
  if (h->expected >= 0) {
    const std::string_view text = model.line_text(h->expected);
    h->indent = std::string(text.substr(0, text.size() - SkipBlanks(text).size()));
  }
  return true;
}

bool TagsInOrder(const RoutineHeader& h) {
  return h.expected >= 0 && h.local >= 0 && h.results >= 0 && h.expected < h.local && h.local < h.results;
}

void ReadDocumentationLines(const SECEdit& model, const RoutineHeader& h, std::vector<DocVariable>* vars,
                            DefinitionMap* defs) {
  // The text after the last line end is not read.
  for (int32_t l = 0; l < model.GetLastLine(); ++l) {
    std::string_view rest;
    if (!is_doc_line(model.line_text(l), &rest)) continue;
    rest = SkipBlanks(rest);
    size_t n = 0;
    while (n < rest.size() && rest[n] != '=' && rest[n] != ' ' && rest[n] != '\t' && rest[n] != '\r') ++n;
    const std::string name(rest.substr(0, n));
    std::string_view after = SkipBlanks(rest.substr(n));
    if (name.empty() || !after.starts_with("=")) continue;
    const std::string definition(TrimBlanks(after.substr(1)));
    if (definition.empty()) continue;
    (*defs)[name] = definition;
    if (l <= h.top_frame || l >= h.bottom_frame) continue;
    const char* section = h.results >= 0 && l > h.results   ? "Results"
                          : h.local >= 0 && l > h.local       ? "Local"
                          : h.expected >= 0 && l > h.expected ? "Expected"
                                                              : "-ignore-";
    auto it = std::find_if(vars->begin(), vars->end(), [&](const DocVariable& v) { return v.name == name; });
    if (it == vars->end())
      vars->push_back({name, definition, section});
    else
      it->sections += std::string(",") + section;
  }
}

void CollectRoutineVariables(const SECEdit& model, const RoutineHeader& h, const SECEditLangConfig* language,
                             std::vector<DocVariable>* vars) {
  // The statement's clauses.
  {
    const std::string low = AsciiLower(model.line_text(h.statement));
    size_t at = low.find("routine");
    std::string_view rest = std::string_view(low).substr(at == std::string::npos ? 0 : at + 7);
    rest = SkipBlanks(rest);
    size_t n = 0;
    while (n < rest.size() && rest[n] != ' ' && rest[n] != '\t' && rest[n] != ':' && rest[n] != ',') ++n;
    rest.remove_prefix(n);
    const char* section = nullptr;
    while (!rest.empty()) {
      while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t' || rest.front() == ',' || rest.front() == ':'))
        rest.remove_prefix(1);
      size_t k = 0;
      while (k < rest.size() && rest[k] != ' ' && rest[k] != '\t' && rest[k] != ',') ++k;
      const std::string_view token = rest.substr(0, k);
      rest.remove_prefix(k);
      if (token.empty()) continue;
      if (token == "with") section = "Expected";
      else if (token == "private") section = "Local";
      else if (token == "returning") section = "Results";
      else if (section) add_variable(vars, std::string(token), section);
    }
  }
  const int keyword_group = language ? language->FindGroup("Keyword") : -1;
  auto is_keyword = [&](std::string_view word) {
    if (!language || keyword_group < 0) return false;
    int group = -1;
    return language->LookupKeyword(word, &group) > 0 && group == keyword_group;
  };
  std::vector<std::string> structures;
  for (int32_t l = h.statement + 1; l < h.end; ++l) {
    const std::string_view text = model.line_text(l);
    const std::string_view whole = TrimBlanks(text);
    std::string previous, before_previous;
    size_t i = 0;
    while (i < text.size()) {
      const char c = text[i];
      if (c == '!' || (c == '/' && i + 1 < text.size() && text[i + 1] == '/')) break;   // a comment
      if (c == '"' || c == '\'') {
        const size_t close = text.find(c, i + 1);
        i = close == std::string_view::npos ? text.size() : close + 1;
        continue;
      }
      if (!word_char(c)) {
        ++i;
        continue;
      }
      size_t j = i;
      while (j < text.size() && word_char(text[j])) ++j;
      const std::string_view word = text.substr(i, j - i);
      const std::string_view lead = text.substr(0, i);
      const bool call = j < text.size() && text[j] == '(';
      const std::string low = AsciiLower(word);
      const std::string prev = previous;
      before_previous = previous;
      previous = low;
      i = j;
      if (!std::isalpha(static_cast<unsigned char>(word[0]))) continue;
      if (is_keyword(word) || is_keyword(low)) continue;
      if (word == whole) continue;   // a routine call
      if ((word[0] == 'z' || word[0] == 'Z')) {
        size_t k = 1;
        while (k < word.size() && std::isdigit(static_cast<unsigned char>(word[k]))) ++k;
        if (k == word.size() || (k + 1 == word.size() && (word[k] == '$' || word[k] == '%' || word[k] == '?'))) continue;
      }
      if (lead.ends_with("<<%") || lead.ends_with("<</%") || lead.ends_with("<") || lead.ends_with("</")) continue;
      if ((low == "file" || low == "structure") && prev == "open") continue;
      if (prev == "structure" && AsciiLower(TrimBlanks(lead)).ends_with("open structure")) {
        add_variable(vars, std::string(word) + "()", "-ignore-");
        structures.push_back(low);
        continue;
      }
      const std::string_view lead_trim = TrimBlanks(lead);
      if (lead_trim.ends_with("(")) {
        std::string_view owner = lead_trim.substr(0, lead_trim.size() - 1);
        size_t s = owner.size();
        while (s > 0 && word_char(owner[s - 1])) --s;
        if (std::find(structures.begin(), structures.end(), AsciiLower(owner.substr(s))) != structures.end()) continue;
      }
      add_variable(vars, call ? std::string(word) + "()" : std::string(word), "-ignore-");
    }
  }
}

std::vector<DocVariable> DialogRows(const std::vector<DocVariable>& vars, const DefinitionMap& defs) {
  std::vector<DocVariable> rows = vars;
  for (DocVariable& r : rows)
    if (r.sections == "-ignore-" && r.definition == " ")
      if (auto it = defs.find(r.name); it != defs.end()) r.definition = it->second;
  auto place = [](const std::string& s) {
    const char* order[] = {"Expected", "Local", "Results", "-ignore-"};
    for (int i = 0; i < 4; ++i)
      if (s == order[i]) return i;
    return -1;
  };
  std::stable_sort(rows.begin(), rows.end(), [&](const DocVariable& a, const DocVariable& b) {
    if (place(a.sections) != place(b.sections)) return place(a.sections) < place(b.sections);
    return AsciiLower(a.name) < AsciiLower(b.name);
  });
  return rows;
}

void ApplyDialogRows(const std::vector<DocVariable>& rows, std::vector<DocVariable>* vars) {
  for (const DocVariable& r : rows)
    for (DocVariable& v : *vars)
      if (v.name == r.name) {
        v.definition = r.definition.substr(0, kDocFieldLimit);
        v.sections = r.sections.substr(0, kDocFieldLimit);
      }
}

int32_t RewriteHeaderSections(SECEdit& model, const RoutineHeader& h, const std::vector<DocVariable>& vars,
                              int32_t cursor_line, const SECEditLangConfig* language) {
  const std::string br = model.line_break();
  // The free text of a section: after its tag up to the first documentation
  // line or "!" line, and not beyond the next tag.
  auto section_text = [&](int32_t tag, int32_t limit) {
    std::string out(model.line_text(tag));
    out += br;
    for (int32_t l = tag + 1; l <= limit; ++l) {
      std::string_view rest;
      const std::string_view t = model.line_text(l);
      if (is_doc_line(t, &rest) || TrimBlanks(t) == "!") break;
      out += t;
      out += br;
    }
    return out;
  };
  std::string expected = section_text(h.expected, h.local - 1);
  std::string local = section_text(h.local, h.results - 1);
  std::string results = section_text(h.results, h.bottom_frame - 2);
  for (const DocVariable& v : vars) {
    if (v.sections == "-ignore-") continue;
    const std::string line = h.indent + "!>\t" + v.name + " = " + v.definition + br;
    size_t start = 0;
    for (;;) {
      const size_t comma = v.sections.find(',', start);
      const std::string name = AsciiLower(v.sections.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
      if (name == "expected") expected += line;
      else if (name == "local") local += line;
      else if (!name.empty()) results += line;
      if (comma == std::string::npos) break;
      start = comma + 1;
    }
  }
  const std::string separator = h.indent + "!" + br + h.indent + "!" + br;
  const std::string block = expected + separator + local + separator + results;
  int32_t new_lines = 0;
  for (char c : block) new_lines += c == '\n';
  const int32_t old_lines = h.bottom_frame - 1 - h.expected;
  model.GroupCommands(true);
  (void)model.DeleteText(h.expected, 0, h.bottom_frame - 1, 0);
  (void)model.InsertTextAt(h.expected, 0, block);
  AlignEqualsInRange(model, h.expected - 1, h.expected + new_lines, language);
  model.GroupCommands(false);
  return cursor_line >= h.bottom_frame - 1 ? cursor_line + new_lines - old_lines : cursor_line;
}

bool DocumentRoutine(SECEdit& model, int32_t* cursor_line, SECEditLineCol cursor, const SECEditLangConfig* language,
                     RoutineDocUi& ui) {
  RoutineHeader h;
  if (!LocateRoutineHeader(model, cursor, &h) || !ScanHeaderTags(model, &h)) return false;
  std::vector<DocVariable> vars;
  DefinitionMap defs;
  ReadDocumentationLines(model, h, &vars, &defs);
  if (!TagsInOrder(h)) {
    ui.warning(kHeaderFormatText);
    return false;
  }
  CollectRoutineVariables(model, h, language, &vars);
  if (vars.empty()) {
    ui.warning(kNoVariablesText);
    return false;
  }
  std::vector<DocVariable> rows = DialogRows(vars, defs);
  if (!ui.edit_variables(&rows)) return false;
  ApplyDialogRows(rows, &vars);
  *cursor_line = RewriteHeaderSections(model, h, vars, cursor.line, language);
  return true;
}

std::string DebugTraceText(std::string_view initials, std::string_view date) {
  std::string text = "!++ debug ";
  text += initials;
  text += ' ';
  text += date;
  return text;
}

}  // namespace tv::ide
