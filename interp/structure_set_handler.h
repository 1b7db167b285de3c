// SET TABLE (SET STRUCTURE, opcode 177): the handler reads the instruction's
// operands and hands them to the table layer, which carries out the option
// (tables/structure_ask_set.cpp fills the hook at start-up). Interpreter
// thread only.
#pragma once

#include <string>

#include "compiler/ask_set_operands.h"

namespace tv::interp {

struct StructureSetHooks {
  // One SET TABLE option: 0 or a status, raised with *error_text.
  int (*set_structure)(compiler::SetStructureOperands& ops, std::string* error_text) = nullptr;
};
StructureSetHooks& structure_set_hooks();

// setstr (177). Raises the option's status; 270 without the table layer.
void pcode$set_structure();

}  // namespace tv::interp
