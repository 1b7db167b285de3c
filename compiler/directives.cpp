// The "%" directives and OPTION.
#include "compiler/directives.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "compiler/compile_error.h"
#include "compiler/compile_options.h"
#include "compiler/compiler_host.h"
#include "compiler/internal.h"
#include "compiler/macros.h"
#include "compiler/next_token.h"
#include "compiler/pcode.h"
#include "compiler/source_input.h"
#include "compiler/statement_dispatch.h"
#include "compiler/symbol_table.h"
#include "compiler/variable_reports.h"
#include "runtime/console_output.h"
#include "runtime/pool.h"
#include "runtime/safe_mode.h"
#include "runtime/status_codes.h"

namespace tv::compiler {

namespace {

struct DirectiveState {
  int condition = kConditionNone;
  std::vector<std::string> compile_texts;
};

DirectiveState& ds() {
  static DirectiveState s;
  return s;
}

constexpr int kOptionWord = 290;
constexpr int16_t kOpCommunicate = 197;

bool word_is(const TOKEN_REC& t, const char* word) {
  return (t.cls == TK_NAME || t.cls == TK_UNDERSCORE_NAME || t.cls == TK_STRING_NAME || t.cls == TK_INT_NAME) &&
         equal_nocase(t.view(), word);
}

// The rest of the line is skipped: its end becomes the current token.
int skip_line() {
  CurrentLine& line = current_line();
  line.position = line.length;
  scan$set_state(state_value(1));
  next_token();
  return 1;
}

// The rest of the line is compiled as a statement.
int compile_rest() { return compile$statement(); }

std::string strip_quotes(std::string s) {
  if (s.size() >= 2 && (s.front() == '"' || s.front() == '\'') && s.back() == s.front())
    s = s.substr(1, s.size() - 2);
  return s;
}

bool begins_with_digit(const std::string& s) { return !s.empty() && s[0] >= '0' && s[0] <= '9'; }

// %DEFINED name [relational operator value]
int directive$defined() {
  auto& s = ds();
  TOKEN_REC& t = current_token();
  if (stmt$is_end(t)) return compile_error_here(status::SYNERR, "%DEFINED expects a macro name");
  const int left = macro$find(t.view(), kMacroKind);
  s.condition = left ? kConditionTrue : kConditionFalse;
  next_token();
  if (stmt$is_end(t)) return 1;
  const int op = t.cls;
  if (op != TK_EQ && op != TK_LT && op != TK_LE && op != TK_NE && op != TK_GT && op != TK_GE)
    return compile_error_here(status::CASEBADREL);
  next_token();
  std::string right;
  bool right_quoted = false;
  if (t.cls == TK_STRING) {
    right.assign(t.view());
    right_quoted = true;
  } else if (t.cls == TK_NUMBER || t.cls == TK_INT_LITERAL) {
    right.assign(t.view());
  } else if (token$is_name(t) || t.cls == TK_UNDERSCORE_NAME) {
    const int r = macro$find(t.view(), kMacroKind);
    if (r == 0)
      return compile_error_here(status::NO_MACRO, "Right-side macro " + std::string(t.view()) + " not found");
    right = strip_quotes(macro$body_text(r));
  } else {
    return compile_error_here(status::ILLARGVAL,
                              "Argument must be a string, numeric constant, or a macro name, but got " +
                                  std::string(t.view()));
  }
  next_token();
  s.condition = kConditionFalse;
  if (!left) return 1;
  const std::string left_value = strip_quotes(macro$body_text(left));
  int cmp = 0;
  if (!right_quoted && begins_with_digit(left_value) && begins_with_digit(right)) {
    const long double d = std::strtold(left_value.c_str(), nullptr) - std::strtold(right.c_str(), nullptr);
    cmp = d < 0 ? -1 : d > 0 ? 1 : 0;
  } else {
    cmp = left_value.compare(right);
    cmp = cmp < 0 ? -1 : cmp > 0 ? 1 : 0;
  }
  bool holds = false;
  switch (op) {
    case TK_EQ: holds = cmp == 0; break;
    case TK_LT: holds = cmp < 0; break;
    case TK_LE: holds = cmp <= 0; break;
    case TK_NE: holds = cmp != 0; break;
    case TK_GT: holds = cmp > 0; break;
    case TK_GE: holds = cmp >= 0; break;
    default: break;
  }
  if (holds) s.condition = kConditionTrue;
  return 1;
}

// %MESSAGE [ERROR :] "text"
int directive$message() {
  TOKEN_REC& t = current_token();
  bool error = false;
  if (word_is(t, "ERROR")) {
    error = true;
    next_token();
    if (!token$accept_class(TK_COLON)) return compile_error_here(status::EXPCOLON);
  }
  if (t.cls != TK_STRING) return compile_error_here(status::EXPQSTRING);
  const std::string text(t.view());
  next_token();
  const std::string shown = (error ? "%MESSAGE ERROR: " : "") + text + "\n";
  auto& host = compiler_host();
  if (host.console_echo) host.console_echo(shown);
  else std::fputs(shown.c_str(), stderr);
  return 1;
}

// %COMPILE "text"
int directive$compile() {
  TOKEN_REC& t = current_token();
  if (t.cls != TK_STRING) return compile_error_here(status::EXPQSTRING);
  auto& texts = ds().compile_texts;
  if (texts.size() >= kCompileTextsMax) return compile_error_here(status::SYNERR, "Too many %COMPILE directives");
  std::string text(t.view());
  if (text.size() > kCompileTextMax) text.resize(kCompileTextMax);
  texts.push_back(text);
  next_token();
  return 1;
}

// %INCLUDE [CONDITIONAL :] [ONCE :] "file" and %INCLUDE LIBRARY ...
int directive$include() {
  TOKEN_REC& t = current_token();
  const int column = t.column;
  if (compile_position().line_ref == -1 || compile_position().line_ref == -2)
    return compile$error(status::NOIMMED, column);
  bool conditional = false, once = false, library = false;
  if (word_is(t, "LIBRARY")) {
    library = true;
    next_token();
  }
  if (word_is(t, "CONDITIONAL")) {
    conditional = true;
    next_token();
    if (!token$accept_class(TK_COLON)) return compile_error_here(status::EXPCOLON);
  }
  if (word_is(t, "ONCE")) {
    once = true;
    next_token();
    if (!token$accept_class(TK_COLON)) return compile_error_here(status::EXPCOLON);
  }
  if (t.cls != TK_STRING) return compile_error_here(status::EXPQSTRING);
  const std::string name(t.view());
  const int name_column = t.column;
  next_token();
  if (once && include$was_included(name)) return 1;
  const int rc = include$open(name, library);
  if (rc == status::TOOMANYFILES) return compile$error_text(rc, name_column, name + " is already being included");
  if (rc != 0 && !(conditional && rc == status::FILENOTFOUND))
    return compile$error_text(rc, name_column, name);
  return 1;
}

int parse_int(long& out, bool allow_sign) {
  TOKEN_REC& t = current_token();
  bool negative = false;
  if (allow_sign && (t.cls == TK_PLUS || t.cls == TK_MINUS)) {
    negative = t.cls == TK_MINUS;
    next_token();
  }
  if (t.cls != TK_NUMBER && t.cls != TK_INT_LITERAL) return 0;
  const std::string digits(t.view());
  if (digits.empty() || digits.size() > 12) return 0;
  for (char c : digits)
    if (c < '0' || c > '9') return 0;
  out = std::strtol(digits.c_str(), nullptr, 10);
  if (negative) out = -out;
  next_token();
  return 1;
}

int on_off(bool& on, bool on_when_absent) {
  TOKEN_REC& t = current_token();
  if (stmt$is_end(t)) {
    if (!on_when_absent) return compile_error_here(status::NOONOFF);
    on = true;
    return 1;
  }
  if (word_is(t, "ON")) on = true;
  else if (word_is(t, "OFF")) on = false;
  else return compile_error_here(status::NOONOFF);
  next_token();
  return 1;
}

}  // namespace

int& directive$condition() { return ds().condition; }
std::vector<std::string>& directive$compile_texts() { return ds().compile_texts; }

int directive$statement() {
  auto& s = ds();
  TOKEN_REC& t = current_token();
  next_token();  // the "%"
  const int column = t.column;
  const CompileModes& modes = compile_modes();
  // %++, %--, %>>: two signs.
  if (t.cls == TK_PLUS || t.cls == TK_MINUS || t.cls == TK_GT) {
    const int sign = t.cls;
    next_token();
    if (t.cls != sign) return compile$error_text(status::SYNERR, column, "Unknown compile-time directive: %");
    const char* text = sign == TK_PLUS ? "%++" : sign == TK_MINUS ? "%--" : "%>>";
    if (s.condition == kConditionNone)
      return compile$error_text(status::SYNERR, column, std::string(text) + " without corresponding %defined");
    next_token();
    if (sign == TK_GT) return compile_rest();
    const bool compile = sign == TK_PLUS ? s.condition == kConditionTrue : s.condition == kConditionFalse;
    return compile ? compile_rest() : skip_line();
  }
  const std::string word = upper_copy(t.view());
  if (word == "DEFINED") {
    next_token();
    return directive$defined();
  }
  if (word == "END") {
    next_token();
    if (!word_is(t, "DEFINED")) return compile_error_here(status::SYNERR, "Unknown compile-time directive: %END");
    next_token();
    if (s.condition == kConditionNone)
      return compile$error_text(status::SYNERR, column, "%end defined without corresponding %defined");
    s.condition = kConditionNone;
    return 1;
  }
  if (word == "EXPAND") {
    next_token();
    bool on = false;
    if (!on_off(on, false)) return 0;
    expansion$listing() = on;
    return 1;
  }
  if (word == "DEBUG") {
    next_token();
    if (modes.from_run_file) return compile$error(status::DEBUGCODE, column);
    if (modes.build) {
      auto& host = compiler_host();
      const char* warning = "$project_error | *** Warning: This code contains DEBUG statements.\n";
      if (host.result_line_write) host.result_line_write(warning);
      else runtime::result_line_write(warning);
    }
    return compile_rest();
  }
  if (word == "TEST") {
    next_token();
    return modes.test ? compile_rest() : skip_line();
  }
  if (word == "TEST_IGNORE") {
    next_token();
    return modes.test ? skip_line() : compile_rest();
  }
  if (word == "TODO") {
    const CurrentLine& line = current_line();
    const std::string text = "$error |" + std::string(source$current_file()) + "|" +
                             std::to_string(source$current_line_number()) + " |1 |" +
                             std::string(line.data(), static_cast<size_t>(line.length)) + "\n";
    auto& host = compiler_host();
    if (host.result_line_write) host.result_line_write(text);
    else runtime::result_line_write(text);
    return skip_line();
  }
  if (word == "MESSAGE") {
    next_token();
    return directive$message();
  }
  if (word == "COMPILE") {
    next_token();
    return directive$compile();
  }
  if (word == "INCLUDE") {
    next_token();
    return directive$include();
  }
  if (word == "GENERATE" || word == "GEN") {
    next_token();
    return blueprint$generate();
  }
  return compile$error_text(status::SYNERR, column, "Unknown compile-time directive: " + std::string(t.view()));
}

int option$statement() {
  CompileOptions& o = compile_options();
  VariableReportOptions& reports = variable_report_options();
  TOKEN_REC& t = current_token();
  const std::string word = upper_copy(t.view());
  if (stmt$is_end(t)) return compile_error_here(status::UNRECMOD);
  next_token();
  if (word == "BASE") {
    long n = 0;
    if (!parse_int(n, true) || (n != 0 && n != 1)) return compile_error_here(status::ILLOPTBASE);
    if (o.array_base != -1 && o.array_base != n) return compile_error_here(status::ONEOPTBASE);
    o.array_base = static_cast<int>(n);
    return 1;
  }
  if (word == "START") {
    if (!word_is(t, "LINE")) return compile_error_here(status::UNRECMOD);
    next_token();
    long n = 0;
    if (!parse_int(n, false)) return compile_error_here(status::INVLINENUM);
    o.start_line = static_cast<int32_t>(n);
    return 1;
  }
  if (word == "MEMLIMIT") {
    long n = 0;
    if (!parse_int(n, false)) return compile_error_here(status::BAD_MB);
    o.memory_limit = static_cast<int64_t>(n) * 1000000;
    runtime::memlimit_setting.store(o.memory_limit);
    return 1;
  }
  if (word == "REQUIRE") {
    if (!word_is(t, "DECLARE")) return compile_error_here(status::UNRECMOD);
    next_token();
    o.require_declare = reports.require_declare = true;
    return 1;
  }
  if (word == "ALLOW") {
    if (!word_is(t, "UNASSIGNED")) return compile_error_here(status::UNRECMOD);
    next_token();
    o.allow_unassigned = reports.allow_unassigned = true;
    return 1;
  }
  if (word == "DUMP") return o.dump = true, 1;
  if (word == "SAFE") {
    // The environment holds from here on: at compile time for the refused
    // statements, at run time for every file access and the memory cap.
    compile_modes().safe = true;
    runtime::safe_mode$enter();
    o.abort_on_error = true;
    return 1;
  }
  if (word == "NOUNDERBAR") return o.nounderbar = true, 1;
  if (word == "OUTPUT") return 1;
  if (word == "ABORT") return o.abort_on_error = true, 1;
  if (word == "INSIGHTS") {
    if (compile_modes().safe) return compile$error(status::NOTALLOWED, t.column);
    o.insights = reports.insights = true;
    return 1;
  }
  if (word == "PERMISSIVE") return o.permissive = true, 1;
  if (word == "ASSIST") return o.assist = reports.assist = true, 1;
  if (word == "TEST") {
    bool on = true;
    if (!on_off(on, true)) return 0;
    compile_modes().test = on;
    predef$define("_test", on ? "1" : "0");
    return 1;
  }
  if (word == "ARITHMETIC") {
    int wanted = 0;
    if (word_is(t, "INTEGER") || word_is(t, "BOOLEAN")) wanted = kInteger;
    else if (word_is(t, "REAL") || word_is(t, "DECIMAL")) wanted = kReal;
    else return compile_error_here(status::UNRECMOD);
    if (o.arithmetic != 0 && o.arithmetic != wanted) return compile_error_here(status::OPTIONVARTYP);
    next_token();
    o.arithmetic = wanted;
    program$default_numeric_type() = wanted;
    return 1;
  }
  if (word == "COMMUNICATE" || word == "COMMUNICATION") {
    bool on = false;
    if (!on_off(on, false)) return 0;
    unsigned char* tmpl = instruction_template();
    template_begin(tmpl, kOpCommunicate);
    unsigned char* ops = tmpl + sizeof(PCODE_INSTR);
    ops[0] = on ? 1 : 0;
    emit$instruction(tmpl, ops + 1);
    return 1;
  }
  return compile$error(status::UNRECMOD, t.column);
}

namespace {
int option_parser() { return option$statement(); }
}  // namespace

void install_directive_parsers() {
  register_statement_parser(kOptionWord, &option_parser);
  name_path_parsers().directive = &directive$statement;
  program$add_new_hook([] {
    ds().condition = kConditionNone;
    ds().compile_texts.clear();
    VariableReportOptions& r = variable_report_options();
    r.assist = r.insights = r.allow_unassigned = r.require_declare = false;
  });
}

}  // namespace tv::compiler
