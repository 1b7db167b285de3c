// Page-line rewriting for web pages with embedded code.
#include "compiler/script_page.h"

#include <cstdio>

#include "compiler/compiler_host.h"
#include "compiler/internal.h"
#include "compiler/source_input.h"

namespace tv::compiler {

namespace {

enum MarkerEffect { kCodeOn, kCodeOff, kOnceStart, kOnceEnd, kPersistStart, kPersistEnd };

struct MarkerRow {
  MarkerEffect effect;
  const char* angle[4];
  const char* bracket[4];
};

constexpr MarkerRow kMarkers[] = {
    {kCodeOn, {"<<%tvcode>>", "<<tvcode>>", "<</%tvscript>>", "<</tvscript>>"},
     {"[[%tvcode]]", "[[tvcode]]", "[[/%tvscript]]", "[[/tvscript]]"}},
    {kCodeOff, {"<<%tvscript>>", "<<tvscript>>", "<</%tvcode>>", nullptr},
     {"[[%tvscript]]", "[[tvscript]]", "[[/%tvcode]]", nullptr}},
    {kOnceStart, {"<<%once>>", "<<do_once>>", nullptr, nullptr}, {"[[%once]]", "[[do_once]]", nullptr, nullptr}},
    {kOnceEnd, {"<</%once>>", "<</do_once>>", nullptr, nullptr}, {"[[/%once]]", "[[/do_once]]", nullptr, nullptr}},
    {kPersistStart, {"<<%persist>>", "<<persist>>", nullptr, nullptr},
     {"[[%persist]]", "[[persist]]", nullptr, nullptr}},
    {kPersistEnd, {"<</%persist>>", "<</persist>>", nullptr, nullptr},
     {"[[/%persist]]", "[[/persist]]", nullptr, nullptr}},
};

// The persistent request handler. The program path is quoted where PASS
// hands it to the shell, and the code check starts from the page's own
// revision date (so a changed page is noticed and the handler ends).
constexpr const char* kPersistLines[] = {
    "ask system: program cgi$this_program$",
    "ask system: mode cgi$mode$",
    "cgi$persist_seconds = 10",
    "if cgi$mode$ = 'SCRIPT' then",
    "pass nowait: '\"' + cgi$this_program$ + '\" /scripthandler'",
    "pass nowait: '\"' + cgi$this_program$ + '\" /scripthandler'",
    "cgi__user_code",
    "stop",
    "end if",
    "cgi$handler_name$ = 'cgi://' + fileinfo$(cgi$this_program$, 'name,type')",
    "open file cgi$_ch: name cgi$handler_name$",
    "cgi$idle_seconds = 0",
    "do",
    "z0=time(5)",
    "line input #cgi$_ch: cgi$method$",
    "cgi$idle_seconds = cgi$idle_seconds + (time(5)-z0)",
    "if cgi$method$ <> '' then",
    "cgi__user_code",
    "cgi$idle_seconds = 0",
    "repeat do",
    "end if",
    "if cgi$idle_seconds > cgi$persist_seconds then stop",
    "cgi__check_new_code",
    "loop",
    "stop",
    "routine cgi__check_new_code: private last_datetime$, check_seconds",
    "if check_seconds = 0 then check_seconds=time(0)",
    "if (time(0) - check_seconds) < 5 then exit routine",
    "check_seconds = time(0)",
    "if last_datetime$ = '' then",
    "last_datetime$ = fileinfo$(cgi$this_program$, 'revision_date')",
    "exit routine",
    "end if",
    "z0$ = fileinfo$(cgi$this_program$, 'revision_date')",
    "if last_datetime$ = z0$ then exit routine",
    "stop",
    "end routine",
};

// Whether persist markers make the request handler: not under the
// development environment (the page runs once there), and only when a
// handler device can deliver the requests the handler waits for.
bool persist_handlers() { return !compile_modes().tvdev && compile_modes().handler_link; }

bool starts_nocase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && equal_nocase(text.substr(0, prefix.size()), prefix);
}

std::string_view trim_blanks(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && (s[b] == ' ' || s[b] == '\t')) ++b;
  while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t')) --e;
  return s.substr(b, e - b);
}

// Marks code on, and remembers to give the page text back afterwards.
void code_on_restoring(PageState& page) {
  bool& code = source$code_flag();
  if (!code) page.restore_text = true;
  code = true;
}

// Step 4: the marker a line begins with; its replacement in `out`.
bool apply_marker(std::string_view trimmed, std::string& out) {
  PageState& page = page_state();
  bool& code = source$code_flag();
  for (const MarkerRow& row : kMarkers) {
    bool found = false;
    for (int form = 0; form < 2 && !found; ++form) {
      if (form == 0 && !page.angle_allowed) continue;
      for (const char* m : form == 0 ? row.angle : row.bracket) {
        if (m == nullptr || !starts_nocase(trimmed, m)) continue;
        found = true;
        if (form == 1) page.angle_allowed = false;
        break;
      }
    }
    if (!found) continue;
    out.clear();
    switch (row.effect) {
      case kCodeOn: code = true; break;
      case kCodeOff: code = false; break;
      case kOnceStart: {
        const int n = ++page.once_counter;
        out = "do\\if cgi$do_once_yet_" + std::to_string(n) + "? then exit do\\cgi$do_once_yet_" +
              std::to_string(n) + "?=true";
        code = true;
        break;
      }
      case kOnceEnd:
        out = "end do";
        code = true;
        break;
      case kPersistStart:
        if (!persist_handlers()) break;
        out = page$persist_handler_text();
        code_on_restoring(page);
        page.pending_handler = true;
        break;
      case kPersistEnd:
        if (persist_handlers()) out = "end routine";
        code_on_restoring(page);
        break;
    }
    return true;
  }
  return false;
}

size_t find_from(std::string_view text, std::string_view what, size_t from) {
  return from > text.size() ? std::string_view::npos : text.find(what, from);
}

// Step 5: a page text line as PRINT SCRIPT statements with its inline code.
std::string rewrite_text(std::string_view line) {
  PageState& page = page_state();
  bool& code = source$code_flag();
  std::string out;
  size_t search = 0;
  bool passed_close = false;
  for (;;) {
    size_t open = find_from(line, "[[", search);
    if (open != std::string_view::npos) page.angle_allowed = false;
    else if (page.angle_allowed) open = find_from(line, "<<", search);
    if (open != std::string_view::npos && line.size() == 2) {
      code = true;
      return "~~";
    }
    const std::string_view piece =
        line.substr(search, open == std::string_view::npos ? std::string_view::npos : open - search);
    if (open == std::string_view::npos && passed_close && piece.empty()) break;
    if (piece.size() > kPagePieceMax) page.too_long = true;
    out += "\\print script:\"";
    for (char c : piece) {
      out.push_back(c);
      if (c == '"') out.push_back('"');
    }
    out += "\";";
    if (open == std::string_view::npos) {
      out += "\\print script:";
      break;
    }
    code = true;
    const size_t code_start = open + 2;
    if (code_start >= line.size()) {
      out += "\\print script:";
      break;
    }
    size_t close = find_from(line, "]]", code_start);
    if (close == std::string_view::npos && page.angle_allowed) close = find_from(line, ">>", code_start);
    if (close == std::string_view::npos) {
      if (line.size() - code_start > kPagePieceMax) page.too_long = true;
      out += "\\";
      out.append(line.substr(code_start));
      break;
    }
    std::string_view inline_code = line.substr(code_start, close - code_start);
    if (inline_code.size() > kPagePieceMax) page.too_long = true;
    out += "\\";
    if (!inline_code.empty() && inline_code[0] == '$')
      out += "print getsymbol$('" + std::string(inline_code.substr(1)) + "');";
    else
      out.append(inline_code);
    code = false;
    search = close + 2;
    passed_close = true;
  }
  if (out.size() > kPagePieceMax) page.too_long = true;
  if (page.too_long) return std::string();
  return out.empty() ? out : out.substr(1);
}

}  // namespace

PageState& page_state() {
  static PageState s;
  return s;
}

void page_state$reset() { page_state() = PageState{}; }

std::string page$persist_handler_text() {
  std::string out;
  for (const char* l : kPersistLines) {
    if (!out.empty()) out += "\\ \t\t";
    out += l;
  }
  return out;
}

std::string page$process_line(std::string_view line, bool raw) {
  PageState& page = page_state();
  bool& page_flag = source$page_flag();
  bool& code = source$code_flag();
  const std::string_view trimmed = trim_blanks(line);
  if (!raw) {
    // 1. The first non-empty line of the process decides between a program
    // and a page.
    if (!page.first_line_seen && !trimmed.empty()) {
      page.first_line_seen = true;
      if (starts_nocase(line, "//") || starts_nocase(line, "!") || (line.size() > 1 && line[1] == '!')) {
        code = true;
      } else if ((line[0] == '<' && page.angle_allowed) || line[0] == '[') {
        page_flag = true;
        code = false;
        if (line[0] == '[') page.angle_allowed = false;
      }
    }
    // 2. Section lines.
    if (page_flag) {
      if (code && ((trimmed == ">>" && page.angle_allowed) || trimmed == "]]")) {
        if (trimmed == "]]") page.angle_allowed = false;
        code = false;
        return std::string();
      }
      if (!code && ((trimmed == "<<" && page.angle_allowed) || trimmed == "[[")) {
        if (trimmed == "[[") page.angle_allowed = false;
        code = true;
        return std::string();
      }
    }
  }
  // 3. A "//" comment line.
  if (starts_nocase(trimmed, "//")) return std::string();
  if (!raw && ((page.angle_allowed && starts_nocase(trimmed, "<<")) || starts_nocase(trimmed, "[["))) {
    // 4. Marker lines.
    page_flag = true;
    std::string out;
    if (apply_marker(trimmed, out)) return out;
  }
  // 5. Code stays; page text is rewritten.
  if (code || !page_flag) return std::string(line);
  return rewrite_text(line);
}

}  // namespace tv::compiler
