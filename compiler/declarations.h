// Declaration lists: DECLARE, STATIC, the members of ENUM and GROUP; type
// words, user-defined types, FORMAT masks, PREFIX, GROUP, META GROUP and
// RESET GROUP. Declarations make symbols and storage at compile time; only
// initial values (simple_let, opcode 201) and RESET GROUP emit code.
// Interpreter thread only.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "compiler/pcode.h"

namespace tv::compiler {

// A GROUP or META GROUP of the program being compiled.
struct DeclaredGroup {
  std::string name;
  bool meta = false;                // members are group numbers
  bool defined = false;             // declared (RESET/PRINT GROUP only name it)
  std::vector<int32_t> members;     // symbol references, or group numbers of a META GROUP
  CompilePlace first_named;         // the statement that first named it
};
// Group n (1-based), or null.
const DeclaredGroup* declare$group(int n);
// The number of the group called `name`, made when new; 0 after a reported error.
int declare$group_name(std::string_view name, int column);
// Groups named by RESET or PRINT GROUP but never declared: error 45 for each.
void declare$report_undefined_groups();

// declare$list: one comma-separated declaration list (1, or 0 after a
// reported error). `group` is a group number (0 none); enum_flag makes the
// members INTEGER constants numbered from 1.
int declare$list(bool private_flag, bool static_flag, int group, int cluster, bool enum_flag);

// declare$type_word: the data type of the type word at the current token
// (0 dynamic, 1 INTEGER, 2 REAL, 3 STRING), or -1 when it is none.
int declare$type_word();

// The FORMAT mask declared for a variable (empty: none).
std::string_view declare$format_of(int32_t reference);

// The name prefix set by PREFIX (empty: none).
const std::string& declare$prefix();

// Registers DECLARE, STATIC, ENUM, GROUP, META GROUP and RESET GROUP, and the
// new-program reset of their state.
void install_declaration_parsers();

}  // namespace tv::compiler
