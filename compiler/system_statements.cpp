// The system and development statements: PASS, KILL, FILES, HELP, MEDIA,
// CREATE, the CALL of a routine in a shared library with its argument list,
// LIBRARY, CALL SETUP, IDE, SHOW and DUMP. Each parser
// is called with its statement word consumed and emits its instruction into
// the pending line; the layouts are compiler/system_operands.h's. PASS, KILL,
// FILES, MEDIA, CALL and LIBRARY are refused in the safe programming
// environment, except CALL of "strlen" and "char* _getcwd" and LIBRARY
// "msvcrt.dll"; CREATE and HELP (which opens only the fixed documentation
// page) are not.
#include "compiler/system_statements.h"

#include <cstring>
#include <string>
#include <vector>

#include "compiler/codegen.h"
#include "compiler/coding_insights.h"
#include "compiler/compile_error.h"
#include "compiler/compiler_host.h"
#include "compiler/next_token.h"
#include "compiler/pcode.h"
#include "compiler/reserved_words.h"
#include "compiler/source_input.h"
#include "compiler/statement_dispatch.h"
#include "compiler/symbol_table.h"
#include "compiler/system_operands.h"
#include "compiler/variable_storage.h"
#include "runtime/status_codes.h"

namespace tv::compiler {

namespace {

// Statement words.
constexpr int kCall = 214, kCreate = 226, kDump = 236, kFiles = 250, kHelp = 261, kIde = 262, kKill = 268,
              kLibrary = 270, kLoop = 276, kMedia = 279, kPass = 291, kPrintWord = 292, kShow = 322;
// Option words.
constexpr int kArrayWord = 7, kBy = 24, kClient = 33, kConditional = 40, kDesc = 51, kMailbox = 100,
              kNoReturn = 108, kNoWait = 112, kRef = 150, kSetup = 168, kTimeout = 182, kUrl = 194, kValue = 197,
              kWindow = 202;

constexpr int16_t kOpIde = 2, kOpShow = 5, kOpDump = 168, kOpCallSetup = 169;
constexpr int16_t kOpHelp = 7, kOpPass = 44, kOpMedia = 46, kOpKill = 148, kOpFiles = 149, kOpExternalCall = 170,
                  kOpLibrary = 171, kOpCreate = 199;

int emit_with(int16_t opcode, const void* ops, size_t n) {
  unsigned char* t = instruction_template();
  template_begin(t, opcode);
  std::memcpy(t + sizeof(PCODE_INSTR), ops, n);
  return emit$instruction(t, t + sizeof(PCODE_INSTR) + n);
}

bool is_class(int cls) { return current_token().cls == cls; }

// "," or ":" after an option word (71 otherwise).
int comma_or_colon() {
  if (is_class(TK_COMMA) || is_class(TK_COLON)) {
    next_token();
    return 1;
  }
  return compile_error_here(status::EXPCOMMACOLON);
}

int colon_after() {
  if (is_class(TK_COLON)) {
    next_token();
    return 1;
  }
  return compile_error_here(status::EXPCOLON);
}

bool equals_nocase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x + 32);
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y + 32);
    if (x != y) return false;
  }
  return true;
}

// PASS [NOWAIT,] [NORETURN,] [CLIENT:] [WINDOW,] [TIMEOUT n,] [URL:] [PRINT:] command
int pass_statement() {
  if (compile_modes().safe) return compile_error_here(status::NOTALLOWED);
  if (insights$on()) {
    // The item is the statement's text: PASS and the rest of its line.
    const CurrentLine& line = current_line();
    const char* from = current_token().start;
    const char* end = line.data() + line.length;
    if (from == nullptr || from < line.data() || from > end) from = end;
    while (from < end && (*from == ' ' || *from == '\t')) ++from;
    insights$item(kInsightPass, "PASS " + std::string(from, end));
  }
  PassOperands ops{-1, -1, 0};
  if (keyword$accept(kNoWait)) {
    ops.flags |= kPassNoWait;
    if (!comma_or_colon()) return 0;
  }
  if (keyword$accept(kNoReturn)) {
    ops.flags |= kPassNoReturn;
    if (!comma_or_colon()) return 0;
  }
  if (keyword$accept(kClient)) {
    ops.flags |= kPassClient;
    if (!colon_after()) return 0;
  }
  if (keyword$accept(kWindow)) {
    ops.flags |= kPassWindow;
    if (!comma_or_colon()) return 0;
  }
  if (keyword$accept(kTimeout)) {
    int32_t timeout = -1;
    if (!compile$expression(kInteger, timeout)) return 0;
    ops.timeout = timeout;
    if (!comma_or_colon()) return 0;
  }
  if (keyword$accept(kUrl)) {
    ops.flags |= kPassUrl;
    if (!colon_after()) return 0;
  }
  if (keyword$accept(kPrintWord)) {
    ops.flags |= kPassPrint;
    if (!colon_after()) return 0;
  }
  int32_t command = -1;
  if (!compile$expression(kString, command)) return 0;
  ops.command = command;
  return emit_with(kOpPass, &ops, sizeof ops);
}

// KILL [CONDITIONAL:] name
int kill_statement() {
  if (compile_modes().safe) return compile_error_here(status::NOTALLOWED);
  KillOperands ops{0, -1};
  if (keyword$accept(kConditional)) {
    ops.flags = 1;
    if (!colon_after()) return 0;
  }
  if (stmt$is_end()) return compile_error_here(status::NEEDOPND);
  int32_t name = -1;
  if (!compile$expression(kString, name)) return 0;
  ops.name = name;
  return emit_with(kOpKill, &ops, sizeof ops);
}

// MEDIA [NOWAIT:] [LOOP:] sound-file
int media_statement() {
  if (compile_modes().safe) return compile_error_here(status::NOTALLOWED);
  MediaOperands ops{-1, 0};
  if (keyword$accept(kNoWait)) {
    ops.flags |= kMediaNoWait;
    if (!colon_after()) return 0;
  }
  if (keyword$accept(kLoop)) {
    ops.flags |= kMediaLoop;
    if (!colon_after()) return 0;
  }
  int32_t sound = -1;
  if (!compile$expression(kString, sound)) return 0;
  ops.sound = sound;
  return emit_with(kOpMedia, &ops, sizeof ops);
}

// CREATE name, or CREATE MAILBOX: name
int create_statement() {
  CreateOperands ops{-1, kCreatePlain};
  if (keyword$accept(kMailbox)) {
    ops.flags = kCreateMailbox;
    if (!colon_after()) return 0;
  }
  int32_t name = -1;
  if (!compile$expression(kString, name)) return 0;
  ops.name = name;
  return emit_with(kOpCreate, &ops, sizeof ops);
}

int files_statement() {
  if (compile_modes().safe) return compile_error_here(status::NOTALLOWED);
  emit$opcode(kOpFiles, 0);
  return 1;
}

// HELP [words]: the documentation page in the browser. Whatever follows the
// word up to the statement's end or an ELSE (a statement the user wants help
// on) is kept with the instruction, its tokens joined by single blanks and
// cut at kHelpTextMax bytes; the run-time side opens the same page whatever
// it says.
int help_statement() {
  std::string text;
  for (;;) {
    const TOKEN_REC& t = current_token();
    // A ";" belongs to the statement asked about (PRINT's item separator).
    if ((stmt$is_end(t) && t.cls != TK_SEMICOLON) || token$is_else(t)) break;
    if (t.length > 0) {
      if (!text.empty()) text.push_back(' ');
      text.append(t.view());
    }
    next_token();
  }
  if (text.size() > kHelpTextMax) text.resize(kHelpTextMax);
  unsigned char* tmpl = instruction_template();
  template_begin(tmpl, kOpHelp);
  unsigned char* ops = tmpl + sizeof(PCODE_INSTR);
  const auto length = static_cast<int32_t>(text.size());
  std::memcpy(ops, &length, 4);
  std::memset(ops + 4, 0, 8);
  std::memcpy(ops + 12, text.data(), text.size());
  return emit$instruction(tmpl, ops + 12 + text.size());
}

// LIBRARY "name"
int library_statement() {
  TOKEN_REC& t = current_token();
  if (t.cls != TK_STRING) return compile_error_here(status::EXPQSTRING);
  std::string name(t.view());
  if (compile_modes().safe && name != "msvcrt.dll") return compile_error_here(status::NOTALLOWED);
  if (name.size() > 255) return compile_error_here(status::LITERALTOOLONG);
  insights$item(kInsightLibrary, name);
  unsigned char* tmpl = instruction_template();
  template_begin(tmpl, kOpLibrary);
  unsigned char* ops = tmpl + sizeof(PCODE_INSTR);
  std::memset(ops, 0, 8);
  ops[8] = static_cast<unsigned char>(name.size());
  std::memcpy(ops + 9, name.data(), name.size());
  emit$instruction(tmpl, ops + 9 + name.size());
  next_token();
  return 1;
}

// The mechanisms each type allows (bit per mechanism) and its default.
bool mechanism_allowed(int dtype, int mechanism) {
  switch (dtype) {
    case 0: return true;
    case kInteger: return mechanism == kMechReference || mechanism == kMechValue;
    case 2: return mechanism == kMechReference;
    case kString: return mechanism == kMechReference || mechanism == kMechDescriptor;
    default: return false;
  }
}

int default_mechanism(int dtype) {
  switch (dtype) {
    case kInteger: return kMechValue;
    case 2: return kMechReference;
    case kString: return kMechReference;
    default: return kMechDynamic;
  }
}

// compile$external_arguments: the parenthesised argument list.
int compile$external_arguments(std::vector<ExternalArgument>& out) {
  if (stmt$is_end()) return 1;
  if (!token$accept_class(TK_LPAREN)) return compile_error_here(status::NOLPAREN);
  if (token$accept_class(TK_RPAREN)) return 1;
  for (;;) {
    ExternalArgument a{-1, 0, 0, 0, 0};
    if (is_class(TK_COMMA) || is_class(TK_RPAREN)) {
      a.flags = kArgEmpty;
    } else if (keyword$accept(kArrayWord)) {
      TOKEN_REC& t = current_token();
      if (!token$is_name(t)) return compile_error_here(status::NODECLARE);
      int32_t ref = -1;
      SYMBOL_REC* sym = symbol$find_or_add(t.view(), token$data_type(t.cls), ref, false, false, kModeSource);
      if (sym == nullptr || sym->storage_kind != kStorageArray) return compile_error_here(status::NODECLARE);
      next_token();
      if (is_class(TK_LPAREN)) return compile_error_here(status::SUBNOTALLOW);
      sym = symbol$record(ref);
      sym->usage |= kUsageMentioned;
      a.value = ref;
      a.dtype = sym->dtype;
      a.flags = kArgWholeArray;
      a.mechanism = kMechReference;
    } else {
      int32_t ref = -1;
      int type = 0;
      if (!compile_expression_typed(0, ref, type)) return 0;
      a.value = ref;
      a.dtype = type;
      SYMBOL_REC* sym = ref >= 0 ? symbol$record(ref) : nullptr;
      const bool plain = sym != nullptr && sym->temp_mark != -1 && sym->storage_kind == kStorageScalar;
      if (plain) a.flags = kArgPlainVariable;
      int mechanism = default_mechanism(type);
      if (keyword$accept(kBy)) {
        TOKEN_REC& w = current_token();
        if (keyword$is(kValue, w) || (token$is_name(w) && equals_nocase(w.view(), "VAL"))) mechanism = kMechValue;
        else if (keyword$is(kRef, w)) mechanism = kMechReference;
        else if (keyword$is(kDesc, w)) mechanism = kMechDescriptor;
        else return compile_error_here(status::BADPASMECH);
        if (!mechanism_allowed(type, mechanism)) return compile_error_here(status::ILLPASMECH);
        next_token();
      }
      a.mechanism = static_cast<uint16_t>(mechanism);
      if (plain && mechanism != kMechValue) {
        sym = symbol$record(ref);
        sym->usage |= kUsageDeclaredScalar;
      }
    }
    out.push_back(a);
    if (token$accept_class(TK_RPAREN)) return 1;
    if (!token$accept_class(TK_COMMA)) return compile_error_here(status::EXPCOMMARPAREN);
  }
}

// CALL SETUP: the site's SETUP procedure, an operating-system command (not
// in the safe programming environment, like PASS).
int call_setup_statement() {
  if (compile_modes().safe) return compile_error_here(status::NOTALLOWED);
  next_token();  // SETUP
  const CallSetupOperands ops{1, {}};
  return emit_with(kOpCallSetup, &ops, sizeof ops);
}

// CALL "routine" [(arguments)], or CALL SETUP.
int call_statement() {
  if (keyword$is(kSetup, current_token())) return call_setup_statement();
  if (stmt$is_end()) return compile_error_here(status::EXPNAME);
  TOKEN_REC& t = current_token();
  if (token$is_name(t)) return compile_error_here(status::QUOTES_REQUIRED, "External routine names must be quoted");
  if (t.cls != TK_STRING) return compile_error_here(status::ILLRTNNAME);
  std::string name(t.view());
  size_t lead = name.find_first_not_of(" \t");
  name = lead == std::string::npos ? std::string() : name.substr(lead);
  uint8_t flags = 0;
  if (name.size() >= 6 && equals_nocase(std::string_view(name).substr(0, 6), "char* ")) {
    flags |= 1;
    name = name.substr(6);
  }
  if (compile_modes().safe && !equals_nocase(name, "strlen") && !(flags && equals_nocase(name, "_getcwd")))
    return compile_error_here(status::NOTALLOWED);
  if (name.empty() || name.size() > 250) return compile_error_here(status::ILLRTNNAME);
  insights$item(kInsightExternalCall, name);
  int32_t routine = -1;
  SYMBOL_REC* sym = symbol$find_or_add("c." + name, 2, routine, false, false, kModeInternal);
  if (sym == nullptr) return compile_error_here(status::ILLRTNNAME);
  if (sym->storage_kind == kStorageNone) sym->storage_kind = kStorageScalar;
  if (sym->value == kNoStorage) alloc$variable(sym);
  next_token();
  std::vector<ExternalArgument> args;
  if (!compile$external_arguments(args)) return 0;
  ExternalCallOperands ops{};
  ops.routine = routine;
  ops.count = static_cast<int32_t>(args.size());
  ops.flags = flags;
  // The routine's name as written follows the records (the symbol's name is
  // upper case; exports are found by their exact name).
  const size_t bytes = sizeof ops + args.size() * sizeof(ExternalArgument) + 1 + name.size();
  if (sizeof(PCODE_INSTR) + bytes > kTemplateBytes) return compile_error_here(status::LVALTOOCOMPLX);
  unsigned char* tmpl = instruction_template();
  template_begin(tmpl, kOpExternalCall);
  unsigned char* p = tmpl + sizeof(PCODE_INSTR);
  std::memcpy(p, &ops, sizeof ops);
  if (!args.empty()) std::memcpy(p + sizeof ops, args.data(), args.size() * sizeof(ExternalArgument));
  unsigned char* tail = p + sizeof ops + args.size() * sizeof(ExternalArgument);
  tail[0] = static_cast<unsigned char>(name.size());
  std::memcpy(tail + 1, name.data(), name.size());
  return emit$instruction(tmpl, p + bytes);
}

// IDE: no operands.
int ide_statement() {
  emit$opcode(kOpIde, 0);
  return 1;
}

// SHOW token: the token behind SHOW, whatever its class, is copied as it is
// and consumed; the run-time side hands it to the internal debug facility.
int show_statement() {
  const TOKEN_REC& t = current_token();
  std::string text;
  if (!stmt$is_end(t)) text.assign(t.view());
  if (text.size() > kShowTextMax) text.resize(kShowTextMax);
  unsigned char* tmpl = instruction_template();
  template_begin(tmpl, kOpShow);
  unsigned char* ops = tmpl + sizeof(PCODE_INSTR);
  const auto length = static_cast<int32_t>(text.size());
  std::memcpy(ops, &length, 4);
  std::memset(ops + 4, 0, 8);
  std::memcpy(ops + 12, text.data(), text.size());
  if (!text.empty()) next_token();
  return emit$instruction(tmpl, ops + 12 + text.size());
}

// DUMP [#channel:] variable
int dump_statement() {
  DumpOperands ops{0, -1, -1};
  if (token$accept_class(TK_HASH)) {
    int32_t channel = -1;
    if (!compile$expression(kInteger, channel)) return 0;
    if (!token$accept_class(TK_COLON))
      return compile_error_here(status::SYNERR,
                                "DUMP expects a colon after the channel number, followed by a variable name.");
    ops.channel = channel;
  }
  int32_t variable = -1;
  if (!compile$expression(kString, variable)) return 0;
  ops.variable = variable;
  return emit_with(kOpDump, &ops, sizeof ops);
}

}  // namespace

void install_system_statements() {
  register_statement_parser(kDump, dump_statement);
  register_statement_parser(kIde, ide_statement);
  register_statement_parser(kShow, show_statement);
  register_statement_parser(kPass, pass_statement);
  register_statement_parser(kKill, kill_statement);
  register_statement_parser(kFiles, files_statement);
  register_statement_parser(kHelp, help_statement);
  register_statement_parser(kMedia, media_statement);
  register_statement_parser(kCreate, create_statement);
  register_statement_parser(kLibrary, library_statement);
  register_statement_parser(kCall, call_statement);
}

}  // namespace tv::compiler
