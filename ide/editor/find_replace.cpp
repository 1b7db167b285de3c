// The shared find state, the history rule, Preserve Case and Replace All.
#include "ide/editor/find_replace.h"

#include <algorithm>
#include <optional>

#include "ide/editor/sec_edit.h"
#include "ide/editor/text_units.h"

namespace tv::ide {

FindReplaceState& shared_find_state() {
  static FindReplaceState state;
  return state;
}

FindDialogOwner::~FindDialogOwner() {
  FindReplaceState& state = shared_find_state();
  if (state.owner != owner_ || state.dialog == nullptr) return;
  FindDialogWindow* dialog = state.dialog;
  state.dialog = nullptr;
  state.owner = nullptr;
  dialog->owner_gone();
}

void update_find_history(std::vector<std::string>* list, std::string_view text) {
  if (text.empty()) return;
  const auto it = std::find(list->begin(), list->end(), text);
  if (it != list->end()) list->erase(it);
  list->insert(list->begin(), std::string(text));
  if (list->size() > kFindHistoryEntries) list->resize(kFindHistoryEntries);
}

void apply_dialog_values(FindReplaceState* state, const FindDialogValues& v) {
  state->find_text = v.find_text;
  state->replace_text = v.replace_text;
  state->match_case = v.match_case;
  state->whole_word = v.whole_word;
  state->regular_expression = v.regular_expression;
  state->preserve_case = v.preserve_case;
  state->find_only = v.find_only;
  if (v.find_only) {
    state->search_down = v.search_down;
  } else {
    state->scope = v.scope;
    state->selection_only = false;   // "&Selection" is never offered
  }
}

FindDialogButtons find_dialog_buttons(bool text_empty, bool find_only, ReplaceScope scope) {
  const bool t = !text_empty;
  const bool scoped = scope != ReplaceScope::kNone;
  return {t && (find_only || scoped), t, t && !find_only && scoped, t};
}

std::optional<std::string> initial_find_text(const FindDialogSeed& seed,
                                             const std::function<bool()>& go_on_with_first_line) {
  if (seed.focus_in_find_box) return seed.box_selected.empty() ? seed.box_text : seed.box_selected;
  if (seed.has_selection) {
    if (seed.selection_multi_line && !go_on_with_first_line()) return std::nullopt;
    return seed.selection_first_line;
  }
  return seed.word_at_caret;
}

ReplaceScope scope_on_activate(ReplaceScope current, bool owner_has_selection, bool replace_from_start) {
  if (owner_has_selection || replace_from_start) return current;
  return ReplaceScope::kFromCursor;
}

const char* replace_from_value(ReplaceScope scope) {
  switch (scope) {
    case ReplaceScope::kFromCursor: return "cursor";
    case ReplaceScope::kWholeFile: return "start";
    case ReplaceScope::kNone: break;
  }
  return nullptr;
}

std::string preserve_case(std::string_view found, std::string_view replacement) {
  std::string out(replacement);
  const size_t n = std::min(found.size(), out.size());
  for (size_t i = 0; i < n; ++i) {
    const char f = found[i];
    char& r = out[i];
    const bool r_letter = (r >= 'a' && r <= 'z') || (r >= 'A' && r <= 'Z');
    if (!r_letter) continue;
    if (f >= 'A' && f <= 'Z') r = static_cast<char>(r & ~0x20);
    else if (f >= 'a' && f <= 'z') r = static_cast<char>(r | 0x20);
  }
  return out;
}

bool replacement_fits(std::string_view before, std::string_view replacement, std::string_view after,
                      int32_t tab_size, int32_t max_columns) {
  // Each line of before + replacement + after, measured on its own.
  std::string line(before);
  size_t at = 0;
  for (;;) {
    const size_t brk = replacement.find('\n', at);
    if (brk == std::string_view::npos) break;
    line.append(replacement.substr(at, brk - at));
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (display_width(line, line.size(), tab_size) > max_columns) return false;
    line.clear();
    at = brk + 1;
  }
  line.append(replacement.substr(at));
  line.append(after);
  return display_width(line, line.size(), tab_size) <= max_columns;
}

std::string replacement_for(SECEdit& model, TextPattern& pattern, const JoinedText* joined, const TextMatch& match,
                            std::string_view replacement, bool keep_case) {
  std::string r(replacement);
  // Only a replacement with a "$" form has anything to substitute.
  if (pattern.options().regular_expression && joined && replacement.find('$') != std::string_view::npos) {
    r = pattern.substitute(*joined, match, replacement);
  }
  if (keep_case) {
    std::string found;
    (void)model.GetText(&found, match.start.line, match.start.col, match.end.line, match.end.col);
    r = preserve_case(found, r);
  }
  return r;
}

namespace {

struct Planned {
  TextMatch match;
  std::string text;
};

}  // namespace

ReplaceAllResult replace_all(SECEdit& model, const ReplaceAllRequest& request) {
  ReplaceAllResult result;
  TextPattern& pattern = *request.pattern;
  if (!pattern.valid()) return result;
  std::optional<JoinedText> joined;
  if (pattern.options().regular_expression) joined.emplace(model);
  const JoinedText* j = joined ? &*joined : nullptr;

  // The matches in the text as it is, in order: from `from` to the range's
  // end, then (wrapping) from the start of the text up to the first of them.
  std::vector<TextMatch> matches;
  const bool bounded = request.to != SECEditLineCol{-1, -1};
  const SECEditLineCol beyond{INT32_MAX, INT32_MAX};
  auto collect = [&](SECEditLineCol from, SECEditLineCol to, bool contained) {
    bool after_empty = false;
    for (;;) {
      const std::optional<TextMatch> m = pattern.first(model, from, to, contained, after_empty, j);
      if (!m) break;
      matches.push_back(*m);
      from = m->end;
      after_empty = m->empty();
    }
    if (pattern.gave_up()) result.gave_up = true;
  };
  collect(request.from, bounded ? request.to : beyond, bounded);
  if (request.wrap && !bounded && !result.gave_up) {
    const size_t first_leg = matches.size();
    const SECEditLineCol stop = first_leg ? matches.front().start : request.from;
    collect({0, 0}, stop, true);
    std::rotate(matches.begin(), matches.begin() + static_cast<std::ptrdiff_t>(first_leg), matches.end());
  }

  // Their replacements, and where a line would grow too long.
  std::vector<Planned> plan;
  plan.reserve(matches.size());
  const int32_t tab = model.tab_size();
  const int32_t max_columns = model.GetMaxLineLength();
  int32_t line = -1;      // the original line the tracking stands on
  std::string prefix;     // that line as replaced so far, up to `col`
  int32_t col = 0;
  for (const TextMatch& m : matches) {
    std::string text = replacement_for(model, pattern, j, m, request.replacement, request.preserve_case);
    if (m.start.line != line) {
      line = m.start.line;
      prefix.clear();
      col = 0;
    }
    std::string before = prefix;
    before.append(model.line_text(m.start.line).substr(static_cast<size_t>(col),
                                                        static_cast<size_t>(std::max(0, m.start.col - col))));
    const std::string_view after = model.line_text(m.end.line).substr(static_cast<size_t>(m.end.col));
    bool shrinks_with_tabs = false;
    if (text.find('\t') != std::string::npos) {
      std::string found;
      (void)model.GetText(&found, m.start.line, m.start.col, m.end.line, m.end.col);
      shrinks_with_tabs = text.size() <= found.size() && found.find('\t') != std::string::npos;
    }
    if (!shrinks_with_tabs && !replacement_fits(before, text, after, tab, max_columns)) {
      result.too_long = true;
      break;
    }
    const size_t brk = text.rfind('\n');
    prefix = brk == std::string::npos ? before + text : text.substr(brk + 1);
    line = m.end.line;
    col = m.end.col;
    plan.push_back({m, std::move(text)});
  }
  if (plan.empty()) return result;

  // Made from the last to the first, so each match's place is still where
  // it was found; one undo step.
  const bool opened = !model.grouping();
  if (opened) model.GroupCommands(true);
  const std::string brk = model.line_break();
  for (auto it = plan.rbegin(); it != plan.rend(); ++it) {
    const TextMatch& m = it->match;
    if (!m.empty()) (void)model.DeleteText(m.start.line, m.start.col, m.end.line, m.end.col);
    if (!it->text.empty()) {
      const std::string text = it->text.find('\n') == std::string::npos ? it->text : with_line_breaks(it->text, brk);
      (void)model.InsertTextAt(m.start.line, m.start.col, text);
    }
    ++result.count;
  }
  if (opened) model.GroupCommands(false);
  return result;
}

}  // namespace tv::ide
