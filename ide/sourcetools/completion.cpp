// Tab completions, expansions and identity strings (see completion.h).
#include "ide/sourcetools/completion.h"

#include <cctype>

#include "console/text_utilities.h"
#include "ide/sourcetools/templates.h"
#include "platform/file.h"

namespace tv::ide {

namespace {

bool name_char(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '$' || c == '_'; }

// An abbreviation value or expansion text as inserted: "." a blank, "\" a
// line break.
std::string expand_value(const SECEdit& model, std::string_view value) {
  std::string out;
  for (char c : value) {
    if (c == '.')
      out += ' ';
    else if (c == '\\')
      out += model.line_break();
    else
      out += c;
  }
  return out;
}

// Inserts at *at and moves *at after the text.
void insert_at(SECEdit& model, SECEditLineCol* at, std::string_view text) {
  SECEditLineColPair range;
  range.start = *at;
  if (model.InsertText(range, text)) *at = range.end;
}

}  // namespace

int TypoSimilarity(std::string_view typed, std::string_view candidate) {
  return console::spell$suggest_score(typed, candidate);
}

bool SelectNextMarker(const SECEdit& model, SECEditLineCol from, EditOutcome* out) {
  for (int32_t l = from.line; l <= model.GetLastLine(); ++l) {
    const std::string_view text = model.line_text(l);
    const size_t start = l == from.line ? static_cast<size_t>(std::max(from.col, 0)) : 0;
    if (start > text.size()) continue;
    const size_t at = text.find(kPlaceMarker, start);
    if (at == std::string_view::npos) continue;
    out->select = true;
    out->select_start = {l, static_cast<int32_t>(at)};
    out->select_end = {l, static_cast<int32_t>(at + 3)};
    out->cursor = out->select_end;
    return true;
  }
  return false;
}

bool CompleteOperator(TVDevEdit& model, SECEditLineCol cursor, EditOutcome* out) {
  const std::string_view text = model.line_text(cursor.line);
  if (cursor.col <= 0 || static_cast<size_t>(cursor.col) > text.size()) return false;
  const char op = text[static_cast<size_t>(cursor.col) - 1];
  if (op != '*' && op != '+' && op != '-' && op != '/') return false;
  size_t end = static_cast<size_t>(cursor.col) - 1;
  while (end > 0 && (text[end - 1] == ' ' || text[end - 1] == '\t')) --end;
  if (end == 0) return false;
  size_t start = end;
  if (text[start - 1] == '%') --start;
  while (start > 0 && name_char(text[start - 1])) --start;
  const std::string_view name = text.substr(start, end - start);
  if (name.empty() || name == "%") return false;
  const std::string before = " = " + std::string(name) + " ";
  model.GroupCommands(true);
  (void)model.InsertTextAt(cursor.line, cursor.col, " ");
  (void)model.InsertTextAt(cursor.line, cursor.col - 1, before);
  model.GroupCommands(false);
  out->changed = true;
  out->cursor = {cursor.line, cursor.col + static_cast<int32_t>(before.size()) + 1};
  return true;
}

bool CompleteKeyword(TVDevEdit& model, SECEditLineCol cursor, const SECEditLangConfig* language, EditOutcome* out) {
  if (!language) return false;
  int32_t start = 0, end = 0;
  if (!model.GetWordSpan(cursor.line, cursor.col, &start, &end) || start == cursor.col) return false;
  const std::string word(model.line_text(cursor.line).substr(static_cast<size_t>(start), static_cast<size_t>(end - start)));
  int best = -1;
  const std::string* keyword = nullptr;
  for (const auto& [kw, group] : language->contents().keywords) {
    (void)group;
    const int score = TypoSimilarity(word, kw);
    if (score > best) best = score, keyword = &kw;
  }
  if (!keyword || best <= 75) return false;
  const std::string replacement = AsciiLower(*keyword) + " ";
  model.GroupCommands(true);
  (void)model.DeleteText(cursor.line, start, cursor.line, end);
  (void)model.InsertTextAt(cursor.line, start, replacement);
  model.GroupCommands(false);
  out->changed = true;
  out->cursor = {cursor.line, start + static_cast<int32_t>(replacement.size())};
  return true;
}

bool CompleteAbbreviation(TVDevEdit& model, SECEditLineCol cursor, const AbbreviationMap& map, EditOutcome* out) {
  const std::string_view text = model.line_text(cursor.line);
  if (cursor.col <= 0 || static_cast<size_t>(cursor.col) > text.size() || text[static_cast<size_t>(cursor.col) - 1] != '.')
    return false;
  size_t start = static_cast<size_t>(cursor.col) - 1;
  while (start > 0 && std::isalnum(static_cast<unsigned char>(text[start - 1]))) --start;
  const std::string key = AsciiLower(text.substr(start, static_cast<size_t>(cursor.col) - 1 - start));
  const auto it = map.find(key);
  if (key.empty() || it == map.end()) return false;
  const std::string value = expand_value(model, it->second);
  SECEditLineCol at{cursor.line, static_cast<int32_t>(start)};
  model.GroupCommands(true);
  (void)model.DeleteText(cursor.line, static_cast<int32_t>(start), cursor.line, cursor.col);
  insert_at(model, &at, value);
  model.GroupCommands(false);
  out->changed = true;
  out->cursor = at;
  // A place marker: the cursor goes back to where the key began and the
  // next "{?}" is selected for typing over.
  if (value.find(kPlaceMarker) != std::string::npos) (void)SelectNextMarker(model, {cursor.line, static_cast<int32_t>(start)}, out);
  return true;
}

bool CompleteAtCursor(TVDevEdit& model, SECEditLineCol cursor, const SourceToolsState& tools,
                      const SECEditLangConfig* language, EditOutcome* out) {
  return CompleteOperator(model, cursor, out) || CompleteKeyword(model, cursor, language, out) ||
         CompleteAbbreviation(model, cursor, tools.abbreviations, out);
}

// ---- identity strings --------------------------------------------------------------

std::string& IdentityString(IdentityKind kind, IdeSettings& settings) {
  switch (kind) {
    case IdentityKind::kInitials: return settings.initials;
    case IdentityKind::kAuthor: return settings.name;
    case IdentityKind::kCompany: break;
  }
  return settings.company;
}

bool EnsureIdentity(IdentityKind kind, IdeSettings& settings, const Profile& profile, IdentityPrompts& prompts) {
  std::string& value = IdentityString(kind, settings);
  if (!value.empty()) return true;
  std::string typed;
  if (!prompts.ask(kind, &typed)) return false;
  value = typed;
  const char* key = kind == IdentityKind::kInitials ? "initials" : kind == IdentityKind::kAuthor ? "name" : "company";
  (void)profile.write("identification", key, value);
  return true;
}

// ---- expansions ------------------------------------------------------------------

bool ReadExpansionFile(std::string_view name, const std::string& program_folder, std::string* contents) {
  contents->clear();
  if (name.empty()) return false;
  std::string path(name);
  if (path.find('/') == std::string::npos) path = program_folder + "expansions/" + path;
  const size_t slash = path.rfind('/');
  if (path.find('.', slash == std::string::npos ? 0 : slash) == std::string::npos) path += ".txt";
  int fd = -1;
  if (platform::file_open(path.c_str(), platform::kFileRead, &fd) != 0) return false;
  contents->resize(kExpansionFileLimit);
  size_t total = 0;
  bool ok = true;
  while (total < kExpansionFileLimit) {
    size_t got = 0;
    if (platform::file_pread(fd, contents->data() + total, kExpansionFileLimit - total, total, &got) != 0) {
      ok = false;
      break;
    }
    if (got == 0) break;
    total += got;
  }
  platform::file_close(fd);
  contents->resize(total);
  return ok;
}

bool SubstituteExpansion(TVDevEdit& model, SECEditLineCol cursor, const SourceToolsState& tools,
                         const ExpansionServices& services, EditOutcome* out) {
  int32_t word_line = 0, word_start = 0;
  std::string word;
  (void)model.ExtractWordBefore(model.line_text(cursor.line), cursor.line, cursor.col, &word_line, &word_start, &word);
  const std::string code = AsciiLower(word);
  const std::vector<ExpansionItem>* items = nullptr;
  if (auto it = tools.folder_expansions.find(code); !code.empty() && it != tools.folder_expansions.end())
    items = &it->second;
  else if (auto git = tools.global_expansions.find(code); !code.empty() && git != tools.global_expansions.end())
    items = &git->second;
  auto bad = [&] {
    if (services.sounds) services.sounds->play("BADGOLDSOUND");
  };
  if (!items) {
    bad();
    return false;
  }
  model.GroupCommands(true);
  (void)model.DeleteText(cursor.line, word_start, cursor.line, cursor.col);
  SECEditLineCol at{cursor.line, word_start};
  out->changed = true;
  bool ok = true;
  for (const ExpansionItem& item : *items) {
    switch (item.kind) {
      case ExpansionItem::kText: {
        const SECEditLineCol began = at;
        std::string text;
        if (!item.text.empty() && item.text.front() == '@') {
          if (!ReadExpansionFile(std::string_view(item.text).substr(1), tools.program_folder, &text)) {
            ok = false;
            break;
          }
          text = ToModelBreaks(model, text);
        } else {
          text = expand_value(model, ToModelBreaks(model, item.text));
        }
        insert_at(model, &at, text);
        out->select = false;
        if (text.find(kPlaceMarker) != std::string::npos) {
          EditOutcome found;
          if (SelectNextMarker(model, began, &found)) {
            out->select = true;
            out->select_start = found.select_start;
            out->select_end = found.select_end;
            at = found.select_end;
          }
        }
        break;
      }
      case ExpansionItem::kDate: insert_at(model, &at, FormatToday(item.text.c_str())); break;
      case ExpansionItem::kIdentity: {
        const IdentityKind kind = item.text == "author$"    ? IdentityKind::kAuthor
                                  : item.text == "company$" ? IdentityKind::kCompany
                                                            : IdentityKind::kInitials;
        if (!services.settings || !services.profile || !services.prompts ||
            !EnsureIdentity(kind, *services.settings, *services.profile, *services.prompts))
          break;   // a cancelled prompt skips the item
        insert_at(model, &at, IdentityString(kind, *services.settings));
        break;
      }
      case ExpansionItem::kLineBreak: insert_at(model, &at, model.line_break()); break;
      case ExpansionItem::kTab: insert_at(model, &at, "\t"); break;
    }
    if (!ok) break;
  }
  model.GroupCommands(false);
  out->cursor = at;
  if (!ok) bad();
  return ok;
}

}  // namespace tv::ide
