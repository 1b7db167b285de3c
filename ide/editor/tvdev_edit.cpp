// The source language model: reading source files, tab stops, the function
// rule, whole-line colours, line marks and the word helpers.
#include "ide/editor/tvdev_edit.h"

#include <cctype>
#include <cstdio>
#include <strings.h>

#include "ide/editor/text_units.h"

namespace tv::ide {

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// The byte column of the k-th character of a line (characters past the end
// count one byte each, as virtual columns do).
int64_t char_to_byte(std::string_view text, int64_t k) {
  size_t i = 0;
  while (k > 0 && i < text.size()) {
    i += utf8_sequence_length(text, i);
    --k;
  }
  return static_cast<int64_t>(i) + k;
}

// The number of characters before byte column `col`.
int64_t byte_to_char(std::string_view text, size_t col) {
  int64_t k = 0;
  size_t i = 0;
  while (i < col && i < text.size()) {
    i += utf8_sequence_length(text, i);
    ++k;
  }
  return k + static_cast<int64_t>(col > i ? col - i : 0);
}

}  // namespace

TVDevEdit::~TVDevEdit() {
  if (lists_) lists_->model_destroyed(this);
}

int TVDevEdit::SetLanguage(std::string_view name) {
  highlightGroup_ = errorGroup_ = successGroup_ = -1;
  const int rc = SECEdit::SetLanguage(name);
  if (const SECEditLangConfig* cfg = GetLangConfig()) {
    for (int i = 0; i < cfg->GetGroupCount(); ++i) {
      const char* n = cfg->GetGroup(i).name.c_str();
      if (highlightGroup_ < 0 && strcasecmp(n, "Highlight") == 0) highlightGroup_ = i;
      if (errorGroup_ < 0 && strcasecmp(n, "Error") == 0) errorGroup_ = i;
      if (successGroup_ < 0 && strcasecmp(n, "Success") == 0) successGroup_ = i;
    }
  }
  return rc;
}

const SECEditLineColor* TVDevEdit::GetLineColor(int32_t line) {
  const SECEditLineColor* runs = SECEdit::GetLineColor(line);
  if (!runs) return nullptr;
  int group;
  if (TestLineAttribute(line, kAttrHighlight))
    group = highlightGroup_;
  else if (TestLineAttribute(line, kAttrError))
    group = errorGroup_;
  else if (TestLineAttribute(line, kAttrSuccess))
    group = successGroup_;
  else
    return runs;
  // The whole line in one group; kept in the line's cache, which changing
  // any of the three attributes drops.
  store_line_color(line, {make_run(group < 0 ? 0 : group, static_cast<uint32_t>(GetLineLength(line)))});
  return cached_color(line);
}

int TVDevEdit::LookupKeyword(std::string_view token, std::string_view rest, int* group) const {
  const int len = SECEdit::LookupKeyword(token, rest, group);
  if (len <= 0 || *group != 7) return len;
  // A function name counts only before its opening parenthesis.
  size_t i = static_cast<size_t>(len);
  while (i < rest.size() && is_blank(rest[i])) ++i;
  return i < rest.size() && rest[i] == '(' ? len : 0;
}

int TVDevEdit::ReadFile(const std::string& path) {
  prompts().begin_wait();
  std::string bytes;
  const int rc = read_whole_file(path, &bytes);
  prompts().end_wait();
  if (rc != 0) {
    prompts().report_file_error("open", path, rc);
    return 0;
  }
  if (bytes.size() > 2 && static_cast<unsigned char>(bytes[0]) == 255 && static_cast<unsigned char>(bytes[1]) == 254) {
    std::string text(kUnicodeMessage);
    text.replace(text.find("%s"), 2, path);
    prompts().show_message(text);
    return 0;
  }
  // Valid UTF-8 stays as it is; only bytes that are not UTF-8 are replaced.
  const size_t replaced = allow_ascii_binary_ ? 0 : repair_non_utf8(bytes.data(), bytes.size());
  const bool split = load_text(bytes);
  if (split) {
    char text[160];
    std::snprintf(text, sizeof text, kLongLineMessage, GetMaxLineLength());
    prompts().show_message(text);
  }
  if (replaced) prompts().show_message(kNonStandardMessage);
  return 1;
}

int32_t TVDevEdit::GetTabWidthAt(SECEditLineCol position) const {
  // Counted in characters, so that a UTF-8 character is one column here too.
  const std::string_view text = line_text(position.line);
  const int64_t c = byte_to_char(text, static_cast<size_t>(position.col < 0 ? 0 : position.col));
  auto display = [&](int64_t k) -> int64_t {
    if (k < 0) return k;
    return ConvertColumn(static_cast<int32_t>(char_to_byte(text, k)), false, position.line);
  };
  if (c <= 8) return static_cast<int32_t>(2 - (display(c) % 2));
  return static_cast<int32_t>(8 - (display(c - 10) % 8));
}

int TVDevEdit::InsertTab(int32_t line, int32_t col) { return SECEdit::InsertTab(line, col); }

void TVDevEdit::ToggleLineAttribute(int32_t line, int bit) {
  if (line < 0 || line >= GetLineCount()) return;
  const bool had = TestLineAttribute(line, bit);
  if (lists_ && (bit == kAttrBookmark || bit == kAttrSearchMark)) lists_->line_mark_changed(this, line, bit, !had);
  SetLineAttribute(line, bit, !had);
}

void TVDevEdit::OnLineSlotsChanged(const LineSlotChange& change) {
  if (lists_) lists_->line_slots_changed(this, change);
}

void TVDevEdit::SetLineHighlight(int32_t line, bool on) {
  if (line < 0 || line >= GetLineCount() || TestLineAttribute(line, kAttrHighlight) == on) return;
  SetLineAttribute(line, kAttrHighlight, on);
  if (!on) ComputeLineColor(line, 0);
  const SECEditPaintMsg msg(line, line);
  NotifyObservers(&msg);
}

int TVDevEdit::InsertIndentStep(int32_t line, int32_t col) {
  const SECEditLangConfig* cfg = GetLangConfig();
  return InsertTextAt(line, col, cfg && cfg->GetReplaceTabs() ? "  " : "\t");
}

void TVDevEdit::SetFileKind(const std::string& path) {
  isSourceFile_ = isHtmlFile_ = false;
  const size_t dot = path.rfind('.');
  if (dot == std::string::npos) return;
  std::string ext = path.substr(dot + 1);
  for (char& ch : ext) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  if (ext == "tvinc" || ext == "tvsrc" || ext == "int" || ext == "inc" || (ext == "tmp" && edit_mode_))
    isSourceFile_ = true;
  else if (ext == "html" || ext == "htm" || ext == "htmlx" || ext == "include" || ext == "shtml")
    isHtmlFile_ = true;
}

// ---- words -----------------------------------------------------------------

bool TVDevEdit::ExtractWordBefore(std::string_view text, int32_t line, int32_t endColumn, int32_t* resultLine,
                                  int32_t* resultColumn, std::string* result) const {
  size_t end = static_cast<size_t>(endColumn < 0 ? 0 : endColumn);
  if (end > text.size()) end = text.size();
  size_t start = end;
  if (end > 0) {
    const int cls = GetCharClass(static_cast<unsigned char>(text[end - 1]), true);
    while (start > 0 && GetCharClass(static_cast<unsigned char>(text[start - 1]), true) == cls) --start;
  }
  result->assign(text.substr(start, end - start));
  *resultLine = line;
  *resultColumn = static_cast<int32_t>(start);
  return true;
}

bool TVDevEdit::GetWordAt(std::string* result, int32_t line, int32_t column, bool after, int32_t* resultLine,
                          int32_t* resultColumn) const {
  if (!IsValidPosition(line, column)) return false;
  column = AlignColumn(line, column);
  const std::string_view text = line_text(line);
  result->clear();
  if (!after) {
    if (column > 0) return ExtractWordBefore(text, line, column, resultLine, resultColumn, result);
    if (line > 0) {
      const int32_t len = GetLineLength(line - 1);
      std::string end_bytes;
      (void)GetText(&end_bytes, line - 1, len, line - 1, -1);
      *result = end_bytes;
      *resultLine = line - 1;
      *resultColumn = len;
      return true;
    }
    *resultLine = 0;
    *resultColumn = 0;
    return true;
  }
  if (static_cast<size_t>(column) >= text.size()) {
    if (line < GetLastLine()) {
      (void)GetText(result, line, column, line, -1);
      *resultLine = line + 1;
      *resultColumn = 0;
    } else {
      *resultLine = line;
      *resultColumn = column;
    }
    return true;
  }
  const int cls = GetCharClass(static_cast<unsigned char>(text[static_cast<size_t>(column)]), true);
  size_t end = static_cast<size_t>(column);
  while (end < text.size() && GetCharClass(static_cast<unsigned char>(text[end]), true) == cls) ++end;
  result->assign(text.substr(static_cast<size_t>(column), end - static_cast<size_t>(column)));
  *resultLine = line;
  *resultColumn = static_cast<int32_t>(end);
  return true;
}

bool TVDevEdit::GetWordSpan(int32_t line, int32_t column, int32_t* startColumn, int32_t* endColumn) const {
  const int32_t len = GetLineLength(line);
  if (len <= 0 || column < 0 || column > len) return false;
  column = AlignColumn(line, column);
  std::string b, a;
  int32_t b_line = line, b_start = column, a_line = line, a_end = column;
  if (column > 0 && !GetWordAt(&b, line, column, false, &b_line, &b_start)) return false;
  if (column < len && !GetWordAt(&a, line, column, true, &a_line, &a_end)) return false;
  if (!b.empty() && b.back() == '\t') {
    b = "\t";
    b_start = column - 1;
  }
  if (!a.empty() && a.front() == '\t') {
    a = "\t";
    a_end = column + 1;
  }
  auto answer = [&](int32_t s, int32_t e) {
    *startColumn = s;
    *endColumn = e;
    return true;
  };
  if (b.empty() || is_blank(b.back())) {
    if (a.empty() || is_blank(a.front())) return false;
    return answer(column, a_end);
  }
  if (a.empty() || is_blank(a.front())) return answer(b_start, column);
  const bool b_delim = GetCharClass(static_cast<unsigned char>(b.back()), true) == 1;
  const bool a_delim = GetCharClass(static_cast<unsigned char>(a.front()), true) == 1;
  if (b_delim) b_start = column - 1;
  if (a_delim) a_end = column + 1;
  if (a_delim || b_delim) return answer(column, a_end);
  return answer(b_start, a_end);
}

}  // namespace tv::ide
