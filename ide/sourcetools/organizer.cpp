// The code organiser and alignment (see organizer.h).
#include "ide/sourcetools/organizer.h"

#include <algorithm>
#include <cctype>
#include <functional>

namespace tv::ide {

namespace {

// Replaces a line's text when it changed.
void set_line(SECEdit& model, int32_t line, const std::string& text) {
  if (model.line_text(line) == text) return;
  (void)model.DeleteText(line, 0, line, model.GetLineLength(line));
  (void)model.InsertTextAt(line, 0, text);
}

int32_t tight_position(std::string_view text, char c) {
  const int32_t at = FindCharOutsideQuotes(text, c, 0);
  if (at < 0) return -1;
  std::string_view before = text.substr(0, static_cast<size_t>(at));
  while (!before.empty() && (before.back() == ' ' || before.back() == '\t')) before.remove_suffix(1);
  return static_cast<int32_t>(before.size()) + 1;
}

void normalize_lines(SECEdit& model, int32_t first, int32_t last, char c, int32_t target,
                     const std::function<bool(std::string_view)>& take) {
  model.GroupCommands(true);
  for (int32_t l = first; l <= last; ++l) {
    std::string text(model.line_text(l));
    if (!take(text)) continue;
    if (NormalizeAt(&text, c, target) >= 0) set_line(model, l, text);
  }
  model.GroupCommands(false);
}

void lines_of_selection(const SourceSelection& sel, int32_t* first, int32_t* last) {
  *first = sel.start.line;
  *last = sel.end.line;
  if (sel.end.col == 0 && sel.end.line > sel.start.line) --*last;
}

}  // namespace

int32_t FindCharOutsideQuotes(std::string_view text, char c, int32_t start) {
  char quote = 0;
  for (size_t i = static_cast<size_t>(std::max(start, 0)); i < text.size(); ++i) {
    const char ch = text[i];
    if (quote) {
      if (ch == quote) quote = 0;
      continue;
    }
    if (ch == '"' || ch == '\'') {
      quote = ch;
      continue;
    }
    if (ch == c) return static_cast<int32_t>(i);
  }
  return -1;
}

int32_t NormalizeAt(std::string* text, char c, int32_t t) {
  const int32_t at = FindCharOutsideQuotes(*text, c, 0);
  if (at < 0) return -1;
  std::string before = text->substr(0, static_cast<size_t>(at));
  const std::string after = " " + std::string(SkipBlanks(std::string_view(*text).substr(static_cast<size_t>(at) + 1)));
  if (t < 0) {
    while (!before.empty() && (before.back() == ' ' || before.back() == '\t')) before.pop_back();
    before += ' ';
  } else if (static_cast<int32_t>(before.size()) < t) {
    before.append(static_cast<size_t>(t) - before.size(), ' ');
  } else {
    before.resize(static_cast<size_t>(t));
  }
  *text = before + c + after;
  return static_cast<int32_t>(before.size());
}

bool IsAssignmentLine(std::string_view text, const SECEditLangConfig* language) {
  if (FindCharOutsideQuotes(text, '=', 0) < 0) return false;
  if (!language) return true;
  const std::string_view rest = SkipBlanks(text);
  size_t n = 0;
  while (n < rest.size() && rest[n] != ' ' && rest[n] != '\t' && rest[n] != '=' && rest[n] != '(') ++n;
  if (n == 0) return true;
  int group = -1;
  const int keyword_group = language->FindGroup("Keyword");
  return !(language->LookupKeyword(rest.substr(0, n), &group) > 0 && keyword_group >= 0 && group == keyword_group);
}

void AlignEqualsInRange(SECEdit& model, int32_t before, int32_t after, const SECEditLangConfig* language) {
  int32_t target = -1;
  for (int32_t l = before + 1; l < after; ++l)
    if (IsAssignmentLine(model.line_text(l), language)) target = std::max(target, tight_position(model.line_text(l), '='));
  if (target < 0) return;
  normalize_lines(model, before + 1, after - 1, '=', target,
                  [&](std::string_view t) { return IsAssignmentLine(t, language); });
}

void AlignEqualSigns(SECEdit& model, SECEditLineCol cursor, const SourceSelection& selection,
                     const SECEditLangConfig* language) {
  if (selection.active) {
    int32_t first = 0, last = 0;
    lines_of_selection(selection, &first, &last);
    AlignEqualsInRange(model, first - 1, last + 1, language);
    return;
  }
  int32_t start = cursor.line;
  if (TrimBlanks(model.line_text(start)).empty()) start = std::max(start - 1, 0);
  if (!IsAssignmentLine(model.line_text(start), language)) return;
  int32_t first = start, last = start;
  while (first > 0 && IsAssignmentLine(model.line_text(first - 1), language)) --first;
  while (last < model.GetLastLine() && IsAssignmentLine(model.line_text(last + 1), language)) ++last;
  AlignEqualsInRange(model, first - 1, last + 1, language);
}

void AlignCharacter(SECEdit& model, SECEditLineCol cursor, const SourceSelection& selection, char c) {
  int32_t first = 0, last = 0;
  if (selection.active) {
    lines_of_selection(selection, &first, &last);
  } else {
    auto inside = [&](int32_t l) {
      const std::string_view t = TrimBlanks(model.line_text(l));
      return !t.empty() && t.front() != '!' && t.front() != '/';
    };
    first = cursor.line - 1;
    while (first > 0 && inside(first)) --first;
    first = std::max(first, 0);
    last = cursor.line + 1;
    while (last < model.GetLastLine() && inside(last)) ++last;
    last = std::min(last, model.GetLastLine());
  }
  int32_t target = -1;
  for (int32_t l = first; l <= last; ++l) target = std::max(target, FindCharOutsideQuotes(model.line_text(l), c, 0));
  if (target < 0) return;
  normalize_lines(model, first, last, c, target, [&](std::string_view t) {
    return !(c == ':' && t.find('[') != std::string_view::npos);
  });
}

void AlignCommand(SECEdit& model, SECEditLineCol cursor, const SourceSelection& selection,
                  const SECEditLangConfig* language) {
  AlignEqualSigns(model, cursor, selection, language);
  AlignCharacter(model, cursor, selection, ':');
  AlignCharacter(model, cursor, selection, ';');
}

// ---- the organiser -----------------------------------------------------------------

namespace {

std::string lines_text(const SECEdit& model, int32_t first, int32_t last) {
  std::string out;
  for (int32_t l = first; l <= last; ++l) {
    out += model.line_text(l);
    out += model.line_break();
  }
  return out;
}

bool is_comment_above(std::string_view text) {
  const std::string_view t = SkipBlanks(text);
  return t.starts_with("!") || t.starts_with("//");
}

std::string routine_name(std::string_view statement) {
  const std::string low = AsciiLower(statement);
  const size_t at = low.find("routine");
  std::string_view rest = SkipBlanks(statement.substr(at == std::string::npos ? 0 : at + 7));
  size_t n = 0;
  while (n < rest.size() && rest[n] != ' ' && rest[n] != '\t' && rest[n] != ':' && rest[n] != ',') ++n;
  return std::string(rest.substr(0, n));
}

bool is_name_statement(std::string_view s) {
  if (s.empty() || !(s[0] >= 'a' && s[0] <= 'z')) return false;
  for (char c : s)
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_')) return false;
  return true;
}

}  // namespace

bool SplitIntoRoutineBlocks(const SECEdit& model, bool calling_order, OrganizerRun* run, std::string* error) {
  run->blocks.clear();
  run->tail.clear();
  SECEditLineCol statement;
  if (!FindRoutineStatement(model, {0, 0}, true, &statement)) {
    *error = kNoRoutineStatementsText;
    return false;
  }
  // The first block begins with the comments right above the statement and
  // the blank lines above them.
  int32_t start = statement.line;
  {
    int32_t l = statement.line - 1;
    bool blanks = false;
    while (l > 0) {
      const bool blank = TrimBlanks(model.line_text(l)).empty();
      if (!blanks && !blank && is_comment_above(model.line_text(l))) {
        start = l--;
        continue;
      }
      if (blank) {
        blanks = true;
        start = l--;
        continue;
      }
      break;
    }
    if (l == 0) start = 0;
  }
  run->split_line = start;
  if (calling_order) {
    RoutineBlock main;
    if (start > 0) main.text = lines_text(model, 0, start - 1);
    main.first = 0;
    main.last = start;
    run->blocks.push_back(std::move(main));
    run->split_line = 0;
  }
  int32_t block_start = start;
  int32_t last_end = -1;
  for (;;) {
    SECEditLineCol end;
    if (!FindLineWithPrefix(model, "end routine", {statement.line + 1, 0}, true, &end) || end.line <= statement.line) {
      *error = kNoEndRoutineText;
      run->blocks.clear();
      return false;
    }
    RoutineBlock block;
    block.name = routine_name(model.line_text(statement.line));
    block.text = lines_text(model, block_start, end.line);
    block.first = statement.line;
    block.last = end.line;
    run->blocks.push_back(std::move(block));
    last_end = end.line;
    block_start = end.line + 1;
    if (block_start > model.GetLastLine() || !FindRoutineStatement(model, {block_start, 0}, true, &statement)) break;
  }
  int32_t last_text = model.GetLastLine();
  while (last_text > last_end && TrimBlanks(model.line_text(last_text)).empty()) --last_text;
  for (int32_t l = last_end + 1; l <= last_text; ++l) {
    run->tail += model.line_text(l);
    if (l < last_text) run->tail += model.line_break();
  }
  return true;
}

void SortBlocksAlphabetically(OrganizerRun* run) {
  std::stable_sort(run->blocks.begin(), run->blocks.end(),
                   [](const RoutineBlock& a, const RoutineBlock& b) { return AsciiLower(a.name) < AsciiLower(b.name); });
}

void CollectCalls(const SECEdit& model, OrganizerRun* run) {
  auto find_block = [&](std::string_view name) -> const RoutineBlock* {
    const std::string low = AsciiLower(name);
    for (const RoutineBlock& b : run->blocks)
      if (!b.name.empty() && AsciiLower(b.name) == low) return &b;
    return nullptr;
  };
  for (RoutineBlock& block : run->blocks) {
    block.calls.clear();
    auto test = [&](std::string_view s) {
      s = TrimBlanks(s);
      if (!is_name_statement(s)) return;
      const RoutineBlock* called = find_block(s);
      if (!called) return;
      if (std::find(block.calls.begin(), block.calls.end(), called->name) == block.calls.end())
        block.calls.push_back(called->name);
    };
    for (int32_t l = block.first; l <= block.last && l <= model.GetLastLine(); ++l) {
      std::string statement(StripLineNumber(model.line_text(l)));
      while (!statement.empty() && statement.back() == '&' && l < block.last) {
        statement.pop_back();
        statement += " ";
        statement += TrimBlanks(model.line_text(++l));
      }
      const std::string_view s = statement;
      if (is_name_statement(s)) {
        test(s);
      } else if (const size_t then = s.find("then"); then != std::string_view::npos) {
        const std::string_view after = s.substr(then + 4);
        const size_t el = after.find("else");
        if (el == std::string_view::npos) {
          test(after);
        } else {
          test(after.substr(0, el));
          test(after.substr(el + 4));
        }
      } else if (s.starts_with("gosub")) {
        test(s.substr(5));
      } else if (s.starts_with("on") && s.find("gosub") != std::string_view::npos) {
        std::string_view list = s.substr(s.find("gosub") + 5);
        size_t i = 0;
        while (i < list.size()) {
          while (i < list.size() && (list[i] == ',' || list[i] == ' ' || list[i] == '\t')) ++i;
          size_t j = i;
          while (j < list.size() && list[j] != ',' && list[j] != ' ' && list[j] != '\t') ++j;
          if (j > i) test(list.substr(i, j - i));
          i = j;
        }
      }
    }
  }
}

void OrderByCalls(OrganizerRun* run) {
  auto& blocks = run->blocks;
  auto index_of = [&](const std::string& name) -> size_t {
    for (size_t i = 0; i < blocks.size(); ++i)
      if (AsciiLower(blocks[i].name) == AsciiLower(name)) return i;
    return blocks.size();
  };
  auto calls = [](const RoutineBlock& b, const std::string& name) {
    for (const std::string& c : b.calls)
      if (AsciiLower(c) == AsciiLower(name)) return true;
    return false;
  };
  // Each block moves at most once: a cycle of routines that call each
  // other would otherwise move them behind one another forever.
  std::vector<std::string> moved;
  size_t current = 0;
  while (current < blocks.size()) {
    bool any = false;
    size_t insert = current + 1;
    const std::vector<std::string> wanted = blocks[current].calls;
    const std::string self = blocks[current].name;
    for (const std::string& name : wanted) {
      const size_t at = index_of(name);
      if (at >= blocks.size() || at == current) continue;
      const bool once = std::find(moved.begin(), moved.end(), AsciiLower(name)) != moved.end();
      if (at == insert || calls(blocks[at], self) || once) {
        if (at == insert || calls(blocks[at], self)) insert = at + 1;
        continue;
      }
      RoutineBlock b = std::move(blocks[at]);
      blocks.erase(blocks.begin() + static_cast<std::ptrdiff_t>(at));
      if (at < insert) --insert;
      if (at < current) --current;
      blocks.insert(blocks.begin() + static_cast<std::ptrdiff_t>(insert), std::move(b));
      moved.push_back(AsciiLower(name));
      ++insert;
      any = true;
    }
    if (!any) ++current;
  }
}

void RebuildFromBlocks(SECEdit& model, OrganizerRun* run) {
  std::string text;
  for (const RoutineBlock& b : run->blocks) text += b.text;
  text += run->tail;
  model.GroupCommands(true);
  const int32_t end = model.GetLastLine();
  (void)model.DeleteText(run->split_line, 0, end, model.GetLineRawLength(end));
  (void)model.InsertTextAt(run->split_line, 0, text);
  model.GroupCommands(false);
  run->blocks.clear();
}

bool OrganizeCode(SECEdit& model, bool calling_order, std::string* error) {
  OrganizerRun run;
  if (!SplitIntoRoutineBlocks(model, calling_order, &run, error)) return false;
  if (calling_order) {
    CollectCalls(model, &run);
    OrderByCalls(&run);
  } else {
    SortBlocksAlphabetically(&run);
  }
  RebuildFromBlocks(model, &run);
  return true;
}

}  // namespace tv::ide
