// The ASK handlers: ASK #channel (108), ASK SYSTEM (187) and its SYMBOL,
// LOGICAL, GLOBAL and PASS lookups (191), ASK WINDOW (185), ASK TABLE (176)
// and ASK TABLE, FIELD (192), ASK CLUSTER (202) and ASK RELATION (196). Each builds its answer and stores it through the instruction's
// target code. Later layers answer through interp/ask_set_hooks.h.
// Interpreter thread only.
#pragma once

#include <string>

#include "compiler/macros.h"

namespace tv::interp {

void pcode$ask();                  // 108
void pcode$ask_system();           // 187
void pcode$ask_system_function();  // 191
void pcode$ask_window();           // 185
void pcode$ask_structure();        // 176
void pcode$ask_structure_field();  // 192
void pcode$ask_cluster();          // 202
void pcode$ask_relation();         // 196

// The program's parameter text (ASK SYSTEM: PARAMETER): the words after the
// program's name on the command line, joined by single blanks. Start-up sets it.
std::string& program$parameters();

// The version text of ASK SYSTEM: TVVERSION.
using compiler::kTvVersion;

}  // namespace tv::interp
