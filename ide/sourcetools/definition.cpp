// The definition window's texts and the document counts (see definition.h).
#include "ide/sourcetools/definition.h"

#include <cctype>

#include "ide/sourcetools/organizer.h"
#include "ide/sourcetools/templates.h"

namespace tv::ide {

namespace {

// "builtin NAME" / "statement NAME": the kind and the name.
bool doc_keyword(std::string_view line, int* kind, std::string* name) {
  const std::string_view t = SkipBlanks(line);
  for (auto [word, k] : {std::pair<const char*, int>{"builtin", 2}, {"statement", 3}}) {
    const size_t n = std::string_view(word).size();
    if (t.size() > n && StartsWithNoCase(t, word) && (t[n] == ' ' || t[n] == '\t')) {
      std::string_view rest = SkipBlanks(t.substr(n));
      size_t e = 0;
      while (e < rest.size() && rest[e] != ' ' && rest[e] != '\t' && rest[e] != '\r') ++e;
      *kind = k;
      *name = std::string(rest.substr(0, e));
      return !name->empty();
    }
  }
  return false;
}

}  // namespace

bool FindBuiltinEntry(const std::vector<std::string>& lines, std::string_view word, DefinitionEntry* entry) {
  for (size_t i = 0; i < lines.size(); ++i) {
    int kind = 0;
    std::string name;
    if (doc_keyword(lines[i], &kind, &name) && AsciiLower(name) == AsciiLower(word)) {
      *entry = {name, kind, static_cast<int32_t>(i)};
      return true;
    }
  }
  return false;
}

std::string ReadDefinitionText(const std::vector<std::string>& lines, const DefinitionEntry& entry) {
  const bool builtin = entry.kind != 0;
  std::string text;
  bool collecting = true;
  const size_t count = std::min(lines.size(), static_cast<size_t>(std::max(entry.line, 0)));
  for (size_t i = 0; i < count; ++i) {
    if (lines[i].empty()) continue;
    std::string line(StripLineNumber(lines[i]));
    if (line.starts_with("!>")) std::erase(line, '>');
    const int32_t number = static_cast<int32_t>(i);   // the built-in's own line is entry.line
    if (collecting) {
      int kind = 0;
      std::string name;
      if (builtin && doc_keyword(line, &kind, &name)) {
        if (number != entry.line - 1) text.clear();
        continue;
      }
      if (!builtin && line.size() > 7 && StartsWithNoCase(line, "routine")) {
        if (number != entry.line - 1) {
          collecting = false;
          text.clear();
        }
        continue;
      }
      const int marker = IsCommentLine(line);
      const size_t k = marker == 1 ? 1 : marker == 2 ? 2 : 0;
      if (marker && line.size() > k && line[k] != '%') {
        if (!text.empty()) text += '\n';
        text += line.substr(k);
      }
    } else {
      const std::string low = AsciiLower(line);
      if (low == "end" || low == "end routine" || low.starts_with("stop")) collecting = true;
    }
  }
  return text;
}

DefinitionLayout BuildDefinitionLayout(std::string_view text, const DefinitionEntry* entry,
                                       const SourceToolsState& tools, bool not_found) {
  DefinitionLayout layout;
  if (not_found) {
    layout.caption = kRoutineNotFoundCaption;
    layout.sections.push_back({" " + std::string(text), {{" ", false}}});
    return layout;
  }
  std::vector<std::string> headings = tools.routine_subheads, titles = tools.routine_subhead_titles;
  const std::vector<std::string> alternative = {"Brief Description", "Expected", "Local", "Results"};
  bool routine = true;
  if (entry && entry->kind == 2) {
    headings = {"Format", "Brief Description", "With", "Returning"};
    titles = {"Format:", "Description", "With:", "Returning:"};
    routine = false;
  } else if (entry && entry->kind == 3) {
    headings = {"Format", "Brief Description"};
    titles = {"Format:", "Description"};
    routine = false;
  }
  if (entry) layout.caption = entry->name;
  if (headings.size() > 4) headings.resize(4);
  const int last = static_cast<int>(headings.size()) - 1;
  int current = -1;
  bool may_try = routine, using_alt = false;
  std::string preamble;
  std::vector<DefinitionSection> sections(headings.size());
  auto title_of = [&](int i) { return " " + (static_cast<size_t>(i) < titles.size() ? titles[static_cast<size_t>(i)] : std::string()); };
  auto close = [&](int i) {
    if (i < 0) return;
    sections[static_cast<size_t>(i)].title = title_of(i);
    if (sections[static_cast<size_t>(i)].lines.empty()) sections[static_cast<size_t>(i)].lines.push_back({"   none", false});
  };
  auto heading = [&](std::string_view line) {
    if (current >= last) return false;
    const size_t n = static_cast<size_t>(current + 1);
    const bool a = StartsWithNoCase(line, headings[n]);
    if (may_try && !using_alt && n < alternative.size()) {
      const bool b = StartsWithNoCase(line, alternative[n]);
      if (a && !b) may_try = false;
      if (b && !a) {
        headings = alternative;
        using_alt = true;
        return true;
      }
      if (!a && !b) return false;
    }
    return a;
  };
  size_t start = 0;
  while (start <= text.size()) {
    const size_t lf = text.find('\n', start);
    std::string_view line = SkipBlanks(text.substr(start, lf == std::string_view::npos ? std::string_view::npos : lf - start));
    start = lf == std::string_view::npos ? text.size() + 1 : lf + 1;
    if (line.empty()) continue;
    if (entry && current < last && heading(line)) {
      close(current);
      ++current;
      continue;
    }
    if (current < 0) {
      if (!preamble.empty()) preamble += '\n';
      preamble += line;
      continue;
    }
    const bool main = line.size() >= 6 && StartsWithNoCase(line, "main$");
    sections[static_cast<size_t>(current)].lines.push_back({"   " + std::string(line), main});
  }
  if (current < 0) {
    if (!preamble.empty()) {
      layout.sections.push_back({"", {{preamble, false}}});
      return layout;
    }
  } else {
    close(current);
  }
  for (int i = current + 1; i <= last; ++i) close(i);
  for (DefinitionSection& s : sections)
    if (!s.title.empty() || !s.lines.empty()) layout.sections.push_back(std::move(s));
  return layout;
}

DefinitionFound LookUpDefinition(const SourceIndex& index, std::string_view word, DefinitionSources& sources,
                                 const SourceToolsState& tools, DefinitionLayout* layout) {
  bool known = false;
  if (!index.lookup(word).empty()) {
    known = true;
    RoutineEntry routine;
    if (choose_routine(index, word, sources, &routine)) {
      const DefinitionEntry entry{routine.name, 0, routine.line};
      const std::string text = ReadDefinitionText(sources.file_lines(routine.path), entry);
      *layout = BuildDefinitionLayout(text, &entry, tools, false);
      return DefinitionFound::kShown;
    }
  }
  // Nothing chosen among the routines: a built-in or statement of that name.
  const std::vector<std::string> lines = sources.builtin_doc_lines();
  DefinitionEntry entry;
  if (FindBuiltinEntry(lines, word, &entry)) {
    *layout = BuildDefinitionLayout(ReadDefinitionText(lines, entry), &entry, tools, false);
    return DefinitionFound::kShown;
  }
  return known ? DefinitionFound::kNotChosen : DefinitionFound::kUnknown;
}

std::string ReadFileComment(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& raw : lines) {
    std::string_view line = SkipBlanks(raw);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty()) {
      if (!text.empty()) text += '\n';
      continue;
    }
    const int marker = IsCommentLine(line);
    if (marker == 0) break;
    if (!text.empty()) text += '\n';
    text += line.substr(marker == 1 ? 1 : 2);
  }
  return text;
}

DocumentCounts CountDocument(const TVDevEdit& model) {
  DocumentCounts counts;
  counts.lines = model.GetLineCount();
  for (int32_t l = 0; l <= model.GetLastLine(); ++l) counts.characters += model.GetLineLength(l);
  int32_t line = 0, col = 0;
  for (;;) {
    std::string run;
    int32_t next_line = line, next_col = col;
    if (!model.GetWordAt(&run, line, col, true, &next_line, &next_col) || run.empty()) break;
    if (run.find_first_not_of(" \r\n\t") != std::string::npos) ++counts.words;
    if (next_line == line && next_col == col) break;
    line = next_line;
    col = next_col;
  }
  return counts;
}

}  // namespace tv::ide
