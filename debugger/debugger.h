// The debugger layer's public face: the state dumps that name statements and
// list the call stack (HALT, BREAK, the debug facility's "calls"), and the
// internal debug facility that SHOW hands one command to. Interpreter thread
// only; the dumps read run control's state and write to a channel.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "compiler/pcode.h"
#include "runtime/descriptor.h"

namespace tv::debugger {

// dump$statement_place: "<place>:  <source text>" for instruction i, with
// `indent` colons in front; the source text loses its leading blanks and
// tabs, and a statement typed at the prompt shows "Immediate". No line end.
std::string dump$statement_place(const compiler::PCODE_INSTR* i, int indent);

// dump$call_stack: the call-stack listing as text (empty when nothing runs):
// the depth line, "Current: " with the current statement (and the stopped-at
// one), the exception handlers, one "Level n: " line per level from the
// deepest (at most `depth` levels; <= 0 all) and the closing line.
std::string dump$call_stack(int32_t depth);

// dump$call_stack_to: the listing printed on LUN `lun` (0 the console).
void dump$call_stack_to(int lun, int32_t depth);

// dump$string: DUMP's dump of string d named `name` on user channel
// `channel` (-1: the current output): the line
// "<name> Len:n Alloc:n SID:(hi,lo) BASE_SID:n Loc 'state' memptr:(hi,lo)"
// after an empty line, then the hex dump of the text (at most 1024 bytes).
// 0, or 306 BADCHANNEL / 308 FILENOTOPEN for the channel.
int dump$string(int32_t channel, std::string_view name, const runtime::DESC_S* d);

// debug$command: runs one command of the internal debug facility; 0 when the
// command was "exit", else 1. Commands, by unambiguous abbreviation:
// free, pool (memory summaries), calls (the call stack), all (the full debug
// dump, when run control has one), exit; every other word, and an ambiguous
// one, lists the open channels; no match prints "unrecognized command: ".
int debug$command(std::string_view text);

// debug_facility: an empty text enters the interactive "Debug>" loop (ends
// on "exit", at the end of console input or on a break request); any other
// text runs that one command.
void debug_facility(std::string_view text);

// Fills run control's debugger hooks (interp/debugger_hooks.h).
void install_debugger();

}  // namespace tv::debugger
