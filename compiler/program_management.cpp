// NEW, PROGRAM, OLD/BUILD, SAVE, REPLACE, UNSAVE, RENUMBER and COMPILE.
#include "compiler/program_management.h"

#include <cstring>
#include <string>
#include <vector>

#include "compiler/compile_error.h"
#include "compiler/compiler_host.h"
#include "compiler/next_token.h"
#include "compiler/pcode.h"
#include "compiler/program_operands.h"
#include "compiler/statement_dispatch.h"
#include "compiler/symbol_table.h"
#include "runtime/status_codes.h"

namespace tv::compiler {

namespace {

constexpr int kNew = 284, kOld = 287, kSave = 317, kReplace = 306, kUnsave = 333, kRenumber = 304,
              kCompile = 222, kProgram = 295;
constexpr int16_t kOpNew = 28, kOpProgram = 104, kOpSave = 29, kOpReplace = 30, kOpUnsave = 31, kOpOld = 35, kOpCompile = 109,
                  kOpRenumber = 175;
constexpr size_t kNewNameMax = 19, kProgramNameMax = 32;
constexpr std::string_view kDefaultName = "MyProgram.tvsrc";

bool at_prompt() { return compile_position().line_ref == -1; }

int emit_with(int16_t opcode, const void* ops, size_t n) {
  unsigned char* t = instruction_template();
  template_begin(t, opcode);
  std::memcpy(t + sizeof(PCODE_INSTR), ops, n);
  return emit$instruction(t, t + sizeof(PCODE_INSTR) + n);
}

// An optional STRING expression: -1 when the statement ends here.
bool optional_name(int32_t& ref) {
  ref = -1;
  if (stmt$is_end()) return true;
  return compile$expression(kString, ref) != 0;
}

// NEW and PROGRAM: a name token or a quoted string cut to `max` characters,
// or the default name; the name's text follows the fixed operands.
int named_statement(int16_t opcode, size_t max, const char* expects) {
  std::string name(kDefaultName);
  if (!stmt$is_end()) {
    TOKEN_REC& t = current_token();
    if (t.cls != TK_STRING && !token$is_name(t)) return compile_error_here(status::SYNERR, expects);
    name.assign(t.view().substr(0, max));
    next_token();
  }
  std::vector<unsigned char> ops(sizeof(NewOperands) + name.size(), 0);
  const auto length = static_cast<int32_t>(name.size());
  std::memcpy(ops.data(), &length, 4);
  std::memcpy(ops.data() + sizeof(NewOperands), name.data(), name.size());
  return emit_with(opcode, ops.data(), ops.size());
}

int new_statement() { return named_statement(kOpNew, kNewNameMax, "NEW expects a workspace name"); }

// PROGRAM [name]: the name matters only to the compiler (the block check
// that PROGRAM comes first); at run time it does nothing.
int program_statement() { return named_statement(kOpProgram, kProgramNameMax, "PROGRAM expects a program name"); }

int old_statement() {
  FileNameOperands ops{};
  int32_t ref = -1;
  if (!optional_name(ref)) return 0;
  ops.name = ref;
  return emit_with(kOpOld, &ops, sizeof ops);
}

// SAVE and REPLACE write files: not in SAFE mode.
int save_statement() {
  if (compile_modes().safe) return compile_error_here(status::NOTALLOWED);
  RunOperands ops{-1};
  int32_t ref = -1;
  if (!optional_name(ref)) return 0;
  ops.name = ref;
  return emit_with(kOpSave, &ops, sizeof ops);
}

int replace_statement() {
  if (compile_modes().safe) return compile_error_here(status::NOTALLOWED);
  FileNameOperands ops{};
  int32_t ref = -1;
  if (!optional_name(ref)) return 0;
  ops.name = ref;
  return emit_with(kOpReplace, &ops, sizeof ops);
}

int unsave_statement() {
  RunOperands ops{-1};
  int32_t ref = -1;
  if (!optional_name(ref)) return 0;
  ops.name = ref;
  return emit_with(kOpUnsave, &ops, sizeof ops);
}

int renumber_statement() {
  if (!at_prompt()) return compile_error_here(status::ONLYIMMED);
  emit$opcode(kOpRenumber, 0);
  return 1;
}

int compile_statement() {
  CompileOperands ops{0, -1};
  int32_t ref = -1;
  if (!optional_name(ref)) return 0;
  ops.name = ref;
  return emit_with(kOpCompile, &ops, sizeof ops);
}

}  // namespace

void install_program_management_parsers() {
  register_statement_parser(kNew, new_statement);
  register_statement_parser(kProgram, program_statement);
  register_statement_parser(kOld, old_statement);
  register_statement_parser(kSave, save_statement);
  register_statement_parser(kReplace, replace_statement);
  register_statement_parser(kUnsave, unsave_statement);
  register_statement_parser(kRenumber, renumber_statement);
  register_statement_parser(kCompile, compile_statement);
}

}  // namespace tv::compiler
