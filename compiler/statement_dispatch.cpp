// compile$statement: the statement dispatcher. The class of the first token
// picks the path; statement words dispatch on their reserved id through the
// parser registry. Statements whose parser is not registered are compile
// error 270, so nothing is ever skipped silently.
#include "compiler/statement_dispatch.h"

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "compiler/coding_insights.h"
#include "compiler/compile_error.h"
#include "compiler/compiler_host.h"
#include "compiler/next_token.h"
#include "compiler/pcode.h"
#include "compiler/reserved_words.h"
#include "compiler/source_input.h"
#include "compiler/symbol_table.h"
#include "compiler/temporaries.h"
#include "runtime/report_list.h"
#include "runtime/status_codes.h"

namespace tv::compiler {

namespace {

std::array<StatementParser, kKeywordMaxId + 1> g_parsers{};
struct StatementForm {
  int id;
  int next_id;
  StatementParser parser;
};
std::vector<StatementForm> g_forms;
NamePathParsers g_name_paths;
bool g_script_page = false;

// Statement words the language reserves but never compiles.
constexpr int kNotCompiled[] = {211 /*ATTACH*/, 246 /*EXPAND*/, 247 /*EXTENDS*/, 254 /*GEN*/,
                                294 /*PREPENDS*/, 303 /*RENAME*/, 312 /*RETURNING*/,
                                321 /*SHARE*/, 331 /*UNASSIGNED*/};

constexpr int kData = 228, kEdit = 237, kLibrary = 270, kRenumber = 304;
constexpr int kIf = 263, kElse = 238, kSelect = 319, kSwitch = 329;

// Coding insights: decisions add to the complexity of the routine being
// compiled (the main program's record before the first routine).
void add_complexity(int n) {
  runtime::RoutineRecord* rec = runtime::current_routine();
  if (!rec) rec = runtime::routine_list_head();
  if (rec) rec->metrics.complexity += n;
}

bool at_prompt() { return compile_position().line_ref == -1; }

int not_supported(int column) { return compile$error(status::NOTYETSUP, column); }

bool ends_statement(const TOKEN_REC& t) {
  return t.cls == TK_EOL || t.cls == TK_EOF || t.cls == TK_COMMENT || t.cls == TK_SEPARATOR ||
         t.cls == TK_SEMICOLON;
}

// "$" line: a console-command instruction with the line's text.
int console_command() {
  TOKEN_REC& t = current_token();
  // A "$" line runs an operating-system command: refused like PASS in the
  // safe programming environment.
  if (compile_modes().safe) return compile$error(status::NOTALLOWED, t.column);
  unsigned char* tmpl = instruction_template();
  template_begin(tmpl, OP_CONSOLE_COMMAND);
  auto len = static_cast<int32_t>(t.length);
  unsigned char* ops = tmpl + sizeof(PCODE_INSTR);
  std::memcpy(ops, &len, 4);
  std::memset(ops + 4, 0, 8);
  std::memcpy(ops + 12, t.text, static_cast<size_t>(len));
  emit$instruction(tmpl, ops + 12 + len);
  next_token();
  return 1;
}

// REM: the rest of the line is raw text.
int rem_statement() {
  std::string text;
  int count = 0;
  scan$take_raw_text(current_token().column, 16384, text, count);
  CurrentLine& line = current_line();
  line.position = line.length;
  next_token();
  return 1;
}

// MODULE name: the name and "." prefix the labels defined after it.
int module_statement(int column) {
  if (!symbol$module_prefix().empty()) return compile$error(status::NONESTEDMODULES, column);
  TOKEN_REC& t = current_token();
  if (!token$is_name(t)) return compile_error_here(status::EXPNAME);
  symbol$set_module_prefix();
  next_token();
  return 1;
}

// "#": the statement is skipped up to the line end or a comment.
int skip_statement() {
  if (g_name_paths.skip_statement) return g_name_paths.skip_statement();
  CurrentLine& line = current_line();
  for (;;) {
    TOKEN_REC& t = current_token();
    // A comment token ends the statement (a "`" comment is taken as a token
    // without the scan moving on: waiting for the next one would never end).
    if (t.cls == TK_EOF || t.cls == TK_EOL || t.cls == TK_COMMENT) return 1;
    char behind = line.data()[line.position];
    if (behind == kCR || behind == '!' || behind == '/' || behind == '\0') break;
    next_token();
  }
  next_token();
  return 1;
}

int call_print(int column, bool implicit) {
  if (!g_name_paths.print) return not_supported(column);
  return g_name_paths.print(g_script_page, implicit);
}

int call_assignment(int column) {
  if (!g_name_paths.assignment) return not_supported(column);
  return g_name_paths.assignment(34, 0, 0);
}

// Statement words whose next word must be one of a few; anything else is the
// error the word's form names. Nothing is consumed by the check.
struct FormCheck {
  int id;
  int next[3];      // accepted following words (-1 ends)
  int error;
  const char* text;  // detail text, or null
};
constexpr FormCheck kFormChecks[] = {
    {225 /*COPY*/, {221 /*CLUSTER*/, -1, -1}, status::EXPSTRUCT, nullptr},
    {267 /*KEY*/, {265 /*INPUT*/, -1, -1}, status::EXPINPUT, nullptr},
    {271 /*LINE*/, {265 /*INPUT*/, -1, -1}, status::EXPINPUT, nullptr},
    {275 /*LOCK*/, {174 /*TABLE*/, -1, -1}, status::EXPTABLE, nullptr},
    {307 /*RESET*/, {257 /*GROUP*/, 221 /*CLUSTER*/, -1}, status::EXPGROUP, nullptr},
    {232 /*DELETE*/, {174 /*TABLE*/, 75 /*FROM*/, -1}, status::EXPTABLE, "Expected from xxx or from cluster xxx"},
    {248 /*EXTERNAL*/, {314 /*ROUTINE*/, 178 /*SUB*/, -1}, status::UNRECMOD, nullptr},
    {282 /*META*/, {257 /*GROUP*/, -1, -1}, status::SYNERR, "META expects GROUP"},
    {324 /*START*/, {31 /*CHART*/, 183 /*TIMER*/, -1}, status::SYNERR, "START expects CHART or TIMER"},
    {339 /*WRITE*/, {221 /*CLUSTER*/, -1, -1}, status::SYNERR, "WRITE expects CLUSTER"},
    {293 /*PRIVATE*/, {314 /*ROUTINE*/, -1, -1}, status::SYNERR, "PRIVATE expects ROUTINE"},
    {296 /*PUBLIC*/, {314 /*ROUTINE*/, -1, -1}, status::SYNERR, "PUBLIC expects ROUTINE"},
    {318 /*SCOPED*/, {314 /*ROUTINE*/, -1, -1}, status::SYNERR, "SCOPED expects ROUTINE"},
};

// Statement words compiled by the assignment parser: opcode, kind, constant flag.
struct AssignmentWord {
  int id;
  int opcode;
  int kind;
  int flag;
};
constexpr AssignmentWord kAssignmentWords[] = {
    {269 /*LET*/, 34, 0, 0}, {223 /*CONST*/, 34, 0, 1}, {227 /*CSET*/, 90, 2, 0},
    {277 /*LSET*/, 89, 1, 0}, {315 /*RSET*/, 91, 3, 0},
};

constexpr int kAssert = 210, kGo = 253, kGosub = 255, kGoto = 256, kLocal = 274;
constexpr int kTo = 185, kSub = 178, kInputWord = 265, kKey = 267;

int run_parser(int id, int column) {
  StatementParser parser = g_parsers[static_cast<size_t>(id)];
  if (!parser) return not_supported(column);
  return parser();
}

// Reads to the end of the statement without compiling it.
int skip_to_statement_end() {
  while (!stmt$is_end()) next_token();
  return 1;
}

int routine_call(bool local, int column) {
  if (!g_name_paths.routine_call) return not_supported(column);
  return g_name_paths.routine_call(local);
}

// LOCAL ROUTINE is a header; otherwise a call of a local routine.
int local_statement(int column) {
  TOKEN_REC& t = current_token();
  if (keyword$is(KW_ROUTINE, t)) return run_parser(kLocal, column);
  if (!token$is_name(t) || t.view().find('_') == std::string_view::npos)
    return compile_error_here(status::SYNERR, "Routine names must contain at least one '_'");
  TOKEN_REC& next = preview();
  if (keyword$is(KW_WITH, next) || keyword$is(KW_RETURNING, next) || keyword$is(kInputWord, next)) {
    next_token();  // the name
    return compile_error_here(status::LOCAL_WITH_PARAMS);
  }
  return routine_call(true, column);
}

int dispatch_word(int id, int column) {
  if (id > kKeywordMaxId) compiler_sys_fail("compile$statement: reserved-word id out of range");
  if (id < KW_FIRST_STATEMENT) return compile$error(status::NOTCOMPYET, column);
  for (int nc : kNotCompiled)
    if (nc == id) return compile$error(status::NOTCOMPYET, column);
  for (const FormCheck& f : kFormChecks) {
    if (f.id != id) continue;
    TOKEN_REC& t = current_token();
    bool ok = false;
    for (int n : f.next) ok = ok || (n >= 0 && keyword$is(n, t));
    if (!ok) return f.text ? compile_error_here(f.error, f.text) : compile_error_here(f.error);
  }
  switch (id) {
    case KW_REM:
      return rem_statement();
    case KW_MODULE:
      return module_statement(column);
    case kData:
    case kLibrary:
      if (at_prompt()) return compile$error(status::NOIMMED, column);
      break;
    case kEdit:
    case kRenumber:
      if (!at_prompt()) return compile$error(status::ONLYIMMED, column);
      break;
    case kIf:
    case kElse:
      add_complexity(3);
      break;
    case kSelect:
    case kSwitch:
      add_complexity(2);
      break;
    case kAssert: {
      // Assertions are compiled only when testing; otherwise skipped.
      const CompileModes& m = compile_modes();
      if (!(m.test || m.start_mode == 8 || m.start_mode == 9)) return skip_to_statement_end();
      break;
    }
    case kGo:
      if (keyword$accept(kTo)) return run_parser(kGoto, column);
      if (keyword$accept(kSub)) return g_parsers[kGosub] ? run_parser(kGosub, column) : routine_call(false, column);
      break;
    case kGosub:
      if (!g_parsers[kGosub]) return routine_call(false, column);
      break;
    case kLocal:
      return local_statement(column);
    case kKey:
      // KEY INPUT reads raw keys: not in the safe programming environment.
      if (compile_modes().safe) return compile$error(status::NOTALLOWED, column);
      break;
    default:
      break;
  }
  for (const StatementForm& f : g_forms) {
    if (f.id != id || !keyword$is(f.next_id, current_token())) continue;
    next_token();
    return f.parser();
  }
  if (!g_parsers[static_cast<size_t>(id)]) {
    for (const AssignmentWord& a : kAssignmentWords) {
      if (a.id != id) continue;
      if (!g_name_paths.assignment) return not_supported(column);
      return g_name_paths.assignment(a.opcode, a.kind, a.flag);
    }
  }
  return run_parser(id, column);
}

int name_path(int column) {
  TOKEN_REC& t = current_token();
  std::string name(t.view());
  const int id = token_keyword_id(t);
  const bool has_equals = !scan$no_equals_in_statement();
  TOKEN_REC& next = preview();
  if (next.cls == TK_PLUS) {
    if (!g_name_paths.increment) return not_supported(column);
    return g_name_paths.increment();
  }
  // TYPE followed by anything but an assignment or a subscript declares a type
  // (which reports what is not a type name).
  if (id == KW_TYPE && next.cls != TK_EQ && next.cls != TK_LPAREN && !ends_statement(next)) {
    if (!g_name_paths.type_declaration) return not_supported(column);
    return g_name_paths.type_declaration();
  }
  const bool underscore = name.find('_') != std::string::npos;
  if (ends_statement(next) || token$is_else(next)) {
    char last = name.empty() ? 0 : name.back();
    int32_t index = 0;
    if (underscore && last != '$' && last != '%' && last != '?' && name[0] != '$' &&
        !symtab$search(current_program().symbols, name, index)) {
      if (!g_name_paths.routine_call) return not_supported(column);
      return g_name_paths.routine_call(false);
    }
  }
  if (underscore && (keyword$is(KW_WITH, next) || keyword$is(KW_RETURNING, next) || keyword$is(KW_INPUT, next))) {
    if (!g_name_paths.routine_call) return not_supported(column);
    return g_name_paths.routine_call(false);
  }
  if ((!at_prompt() && !g_script_page) || has_equals) return call_assignment(column);
  return call_print(column, true);
}

}  // namespace

void register_statement_parser(int id, StatementParser parser) {
  if (id < 0 || id > kKeywordMaxId) compiler_sys_fail("register_statement_parser: id out of range");
  g_parsers[static_cast<size_t>(id)] = parser;
}

void register_statement_form(int id, int next_id, StatementParser parser) {
  if (id < 0 || id > kKeywordMaxId || next_id < 0 || next_id > kKeywordMaxId)
    compiler_sys_fail("register_statement_form: id out of range");
  for (auto it = g_forms.begin(); it != g_forms.end(); ++it) {
    if (it->id != id || it->next_id != next_id) continue;
    if (parser) it->parser = parser;
    else g_forms.erase(it);
    return;
  }
  if (parser) g_forms.push_back({id, next_id, parser});
}

NamePathParsers& name_path_parsers() { return g_name_paths; }
bool& statement$in_script_page() { return g_script_page; }

int compile$statement() {
  pending_line().flags |= 1;
  temp$start_statement(false);
  TOKEN_REC& t = current_token();
  const int column = t.column;
  switch (t.cls) {
    case TK_DOLLAR_LINE:
      return console_command();
    case TK_LINE_BLANK:
      next_token();
      return 1;
    case TK_EOL: case TK_EOF: case TK_COMMENT: case TK_SEPARATOR:
      return 1;
    default:
      insights$statement();
      break;
  }
  switch (t.cls) {
    case TK_NAME: case TK_INT_NAME: {
      int id = token_keyword_id(t);
      if (id >= 0 && t.reserved->stmt_flag) {
        next_token();
        return dispatch_word(id, column);
      }
      return name_path(column);
    }
    case TK_NUMBER: case TK_STRING_NAME: case TK_QUERY_NAME:
      if ((at_prompt() || g_script_page) && scan$no_equals_in_statement()) return call_print(column, false);
      return call_assignment(column);
    case TK_PERCENT:
      if (!g_name_paths.directive) return not_supported(column);
      return g_name_paths.directive();
    case TK_HASH:
      return skip_statement();
    case TK_EQ: case TK_QUESTION:
      if (at_prompt() || g_script_page) {
        next_token();
        return call_print(column, false);
      }
      return compile$error(status::UNRECSTAT, column);
    default:
      if (t.cls == TK_UNDERSCORE_NAME && t.length <= 2 && t.text[0] == '_') {
        CurrentLine& line = current_line();
        int p = line.position;
        while (line.data()[p] == ' ' || line.data()[p] == '\t') ++p;
        if (line.data()[p] == '=') return call_assignment(column);
      }
      return compile$error(status::UNRECSTAT, column);
  }
}

}  // namespace tv::compiler
