// expand_macros, the compiler's driver of the scanner tables: continuation
// lines, block comments over several lines, "@" macro calls and option words,
// the preview and insert buffers, and compile$error_line.
#include "compiler/next_token.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "compiler/compile_error.h"
#include "compiler/compiler_host.h"
#include "compiler/internal.h"
#include "compiler/pcode.h"
#include "compiler/source_input.h"
#include "runtime/console_output.h"
#include "runtime/fao.h"
#include "runtime/status_codes.h"

namespace tv::compiler {

namespace {

struct TokenState {
  int state = state_value(0);
  TOKEN_REC current;
  TOKEN_REC preview;
  TOKEN_REC insert;
  bool preview_pending = false;
  bool insert_pending = false;
  long macro_calls = 0;
  MacroExpander expander = nullptr;
};

TokenState& ts() {
  static auto* s = new TokenState;  // large records: keep them off the stack
  return *s;
}

inline constexpr long kMacroCallLimit = 100000;
inline constexpr size_t kExpansionMax = 4096;
inline constexpr size_t kMacroNameMax = 255;
inline constexpr size_t kMacroArgsMax = 255;

struct OptionWord {
  const char* word;
  int value;
};
constexpr OptionWord kOptionWords[] = {{"compress", 2}, {"reduce", 16}, {"ltrim", 8},
                                       {"rtrim", 128},  {"in", 1},      {"c3", 7},
                                       {"pf", 17}};

bool is_name_class(int cls) {
  return cls == TK_UNDERSCORE_NAME || cls == TK_NAME || cls == TK_STRING_NAME ||
         cls == TK_INT_NAME || cls == TK_QUERY_NAME;
}

// Finds the ")" closing the "(" at `open`; parentheses in quotes do not count.
int find_close_paren(const char* line, int length, int open) {
  int depth = 0;
  char quote = 0;
  for (int p = open; p < length; ++p) {
    char c = line[p];
    if (quote) {
      if (c == quote) quote = 0;
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == '(') {
      ++depth;
    } else if (c == ')') {
      if (--depth == 0) return p;
    }
  }
  return -1;
}

}  // namespace

TOKEN_REC& current_token() { return ts().current; }
void next_token() { expand_macros(ts().current); }
int scan$get_state() { return ts().state; }
void scan$set_state(int state) { ts().state = state; }
void set_macro_expander(MacroExpander expander) { ts().expander = expander; }
long macro$call_count() { return ts().macro_calls; }
void macro$reset_call_count() { ts().macro_calls = 0; }
bool macro$count_call(long weight) { return (ts().macro_calls += weight) < kMacroCallLimit; }

void token_buffers_clear() {
  ts().preview_pending = false;
  ts().insert_pending = false;
}

TOKEN_REC& preview() {
  auto& s = ts();
  if (s.preview_pending) compiler_sys_fail("preview called twice");
  expand_macros(s.preview);
  s.preview_pending = true;
  return s.preview;
}

void token_insert(const TOKEN_REC& token) {
  auto& s = ts();
  if (s.insert_pending) compiler_sys_fail("token_insert called twice");
  std::memcpy(static_cast<void*>(&s.insert), &token, sizeof(TOKEN_REC));
  s.insert_pending = true;
}

// Ends `t` as an error token at the current position.
static void error_token(TOKEN_REC& t, CurrentLine& line) {
  t.length = 0;
  token$finish(t, TK_ERROR, line.data()[line.position], line.data());
  ts().state = state_value(1);
}

void expand_macros(TOKEN_REC& t) {
  auto& s = ts();
  if (s.insert_pending) {
    if (&t != &s.insert) std::memcpy(static_cast<void*>(&t), &s.insert, sizeof(TOKEN_REC));
    s.insert_pending = false;
    return;
  }
  if (s.preview_pending && &t != &s.preview) {
    std::memcpy(static_cast<void*>(&t), &s.preview, sizeof(TOKEN_REC));
    s.preview_pending = false;
    return;
  }
  CurrentLine& line = current_line();
  t.length = 0;
  t.looked_up = false;
  t.reserved = nullptr;
  t.column = line.position;
  bool too_long = false;
  char macro_name[kMacroNameMax + 1];
  size_t macro_len = 0;
  bool macro_name_too_long = false;

  auto keep = [&](char c) {
    if (t.length < kTokenTextMax) t.text[t.length++] = c;
    else too_long = true;
  };
  auto finish = [&](int cls, char term) {
    if (too_long) {
      compile$error_line(status::LITERALTOOLONG, t.column,
                         "Token longer than 16383 characters");
      error_token(t, line);
      return;
    }
    token$finish(t, cls, term, line.data());
    s.state = state_value(1);
    if (is_name_class(cls) && t.length > kNameMax) {
      compile$error_line(status::NAMETOOLONG, t.column, "Names are limited to 255 characters");
      error_token(t, line);
    }
  };

  for (;;) {
    const char* d = line.data();
    // The line always ends in CR and NUL; the position never passes the NUL.
    if (line.position > line.length + 1) line.position = line.length + 1;
    unsigned char c = static_cast<unsigned char>(d[line.position]);
    int cls = char_class(c);
    int next = scan_next(s.state, cls);
    switch (scan_action(s.state, cls)) {
      case SA_SKIP:
        ++line.position;
        s.state = next;
        break;
      case SA_APPEND_UPPER:
        keep(static_cast<char>(c & 0xDF));
        ++line.position;
        s.state = next;
        break;
      case SA_APPEND:
        keep(static_cast<char>(c));
        ++line.position;
        s.state = next;
        break;
      case SA_END:
        finish(next, static_cast<char>(c));
        return;
      case SA_TAKE_END:
        ++line.position;
        finish(next, static_cast<char>(c));
        return;
      case SA_APPEND_END:
        keep(static_cast<char>(c));
        ++line.position;
        finish(next, static_cast<char>(c));
        return;
      case SA_AMPERSAND: {
        int p = line.position + 1;
        while (d[p] == ' ' || d[p] == '\t') ++p;
        char n = d[p];
        if (n == kCR || n == '\0' || n == kCtrlZ || n == '\n' || n == '\\' || n == '!' || n == '`') {
          if (n == '\n' || n == '\\') {
            line.position = p + 1;
          } else {
            source$next_line(0);
          }
          s.state = state_value(1);
          t.column = line.position;
          break;
        }
        line.position = p;
        finish(TK_AMPERSAND, n);
        return;
      }
      case SA_MISSING_QUOTE:
        compile$error_line(status::OPENQUOTES, line.length, "Missing closing quotes");
        error_token(t, line);
        return;
      case SA_MACRO_CHAR:
        if (macro_len < kMacroNameMax) macro_name[macro_len++] = static_cast<char>(c);
        else macro_name_too_long = true;
        ++line.position;
        s.state = next;
        break;
      case SA_MACRO_END: {
        if (macro_len == 0) {
          error_token(t, line);
          return;
        }
        if (macro_name_too_long) {
          compile$error_line(status::ILLSYMNAM, line.length, "Macro name too long");
          error_token(t, line);
          return;
        }
        if (!macro$count_call()) {
          compile$error_line(status::TOO_MANY_MACROS, line.length, "Too many or recursive macros");
          error_token(t, line);
          return;
        }
        std::string_view name(macro_name, macro_len);
        // White space behind the name, then an optional argument list.
        int p = line.position;
        while (d[p] == ' ' || d[p] == '\t') ++p;
        int rest = line.position;
        std::string_view args;
        bool has_args = false;
        if (d[p] == '(') {
          int close = find_close_paren(d, line.length, p);
          if (close >= 0) {
            if (static_cast<size_t>(close - p - 1) > kMacroArgsMax) {
              compile$error_line(status::INVALID_MACRO, line.length, "Macro arguments too long");
              error_token(t, line);
              return;
            }
            args = std::string_view(d + p + 1, static_cast<size_t>(close - p - 1));
            has_args = true;
            rest = close + 1;
          }
        }
        std::string expansion;
        if (s.expander && s.expander(name, args, has_args, expansion)) {
          std::string rebuilt = expansion;
          rebuilt.append(d + rest, static_cast<size_t>(line.length - rest));
          if (rebuilt.size() > kExpansionMax) {
            compile$error_line(status::ILLSYMNAM, line.length, "Macro expansion too long");
            error_token(t, line);
            return;
          }
          for (char& ch : rebuilt) if (ch == kCR) ch = '\\';
          line.set(rebuilt);
          s.state = state_value(0);
          t.length = 0;
          t.column = 0;
          // A call at the start of the expansion collects its own name.
          macro_len = 0;
          macro_name_too_long = false;
          break;
        }
        for (const auto& w : kOptionWords) {
          if (equal_nocase(name, w.word)) {
            std::string v = std::to_string(w.value);
            std::memcpy(t.text, v.data(), v.size());
            t.length = static_cast<int32_t>(v.size());
            finish(TK_INT_LITERAL, static_cast<char>(c));
            return;
          }
        }
        compile$error_line(status::ILLSYMNAM, line.length, "");
        error_token(t, line);
        return;
      }
      case SA_COMMENT:
        --line.position;
        finish(TK_COMMENT, d[line.position]);
        return;
      case SA_ARROW:
        if (c == '>') {
          keep('-');
          keep('>');
          ++line.position;
          s.state = state_value(16);
        } else {
          --line.position;  // back onto the "-"
          s.state = state_value(24);
        }
        break;
      case SA_BLOCK_COMMENT:
        if (c == kCR) {
          source$next_line(1);
          line.position = 0;
          if (line.length == 0 && line.data()[0] == kCtrlZ) {
            // End of input inside a block comment: a compile error that ends
            // the process with a failure status, unless the text is one
            // compiled at run time (EXECUTE, EVAL, ETYPE): that text fails as
            // a whole and the program goes on; the scan ends at its end.
            compile$error_line(status::UNTERMINATED_COMMENT, 0, "");
            ++compile$error_count();
            if (compile_position().line_ref != -2) compiler_exit(1);
            s.state = state_value(0);
          }
          break;
        }
        ++line.position;
        if (c == '*') {
          char n = line.data()[line.position];
          if (n == '/') {
            ++line.position;
            s.state = state_value(1);
            t.column = line.position;
          } else if (n != kCR && n != '\0') {
            ++line.position;
          }
        }
        break;
      default:
        compiler_sys_fail("expand_macros: scanner action out of range");
    }
  }
}

void scan$take_raw_text(int column, int max, std::string& out, int& count) {
  CurrentLine& line = current_line();
  if (column < 0) column = 0;
  if (column > line.length) column = line.length;
  int n = line.length - column;
  if (n > max) n = max;
  if (n < 0) n = 0;
  out.assign(line.data() + column, static_cast<size_t>(n));
  count = n;
  line.position = column + n;
}

bool scan$no_equals_in_statement() {
  CurrentLine& line = current_line();
  const char* d = line.data();
  for (int p = line.position; p < line.length; ++p) {
    if (d[p] == '\\') return true;
    if (d[p] == '=') return false;
  }
  return true;
}

void compile$error_line(int code, int column, std::string_view extra) {
  auto& host = compiler_host();
  auto& modes = compile_modes();
  CurrentLine& line = current_line();
  std::string_view text(line.data(), static_cast<size_t>(line.length));
  CompileErrorReport r;
  r.status = code;
  r.line_text = text;
  r.extra_text = extra;
  r.file = source$current_file();
  r.line = source$current_line_number();
  if (modes.from_run_file) {
    if (host.display_message) host.display_message(code, extra);
    compiler_exit(1);
  }
  std::string message = runtime::fao_drop_directives(compiler_message_text(code));
  if (modes.build) {
    int col = column + 1;
    if (source$page_flag() && !source$code_flag()) col = 1;
    if (col > line.length) col = line.length;
    if (col < 1) col = 1;
    r.column = col;
    r.build = true;
    std::string result = "$error |" + std::string(r.file) + " |" + std::to_string(r.line) + " |" +
                         std::to_string(col) + " | ";
    if (host.result_line_write) host.result_line_write(result);
    else runtime::result_line_write(result);
    if (host.display_message) host.display_message(code, extra);
    else std::fprintf(stderr, "%s\n", message.c_str());
    return;
  }
  r.column = column;
  if (host.echo_error_line) {
    host.echo_error_line(r);
  } else {
    if (host.display_message) host.display_message(code, extra);
    else std::fprintf(stderr, "%s\n", message.c_str());
    std::fprintf(stderr, "%.*s", static_cast<int>(text.size()), text.data());
    if (!extra.empty()) std::fprintf(stderr, " -- %.*s", static_cast<int>(extra.size()), extra.data());
    std::fprintf(stderr, "\n");
  }
}

}  // namespace tv::compiler
