// PRINT, MESSAGE and CONTINUE statement parsers. Output statements become a
// set-up instruction, one item instruction per item carrying the item's value
// reference and the separator after it, and (MESSAGE) a closing instruction;
// the interpreter's handlers do the output. Called by the statement
// dispatcher (registered parsers and the name-path PRINT hook).
// Interpreter thread only.
#pragma once

#include <cstdint>

namespace tv::compiler {

// Opcodes written here.
inline constexpr int kOpStartPrint = 32;
inline constexpr int kOpPrintItem = 33;
inline constexpr int kOpContinue = 49;
inline constexpr int kOpPrintUntyped = 133;
inline constexpr int kOpMessageStart = 137;
inline constexpr int kOpMessageItem = 138;
inline constexpr int kOpMessageEnd = 139;

// Separator codes of an item.
inline constexpr uint8_t kSepSemicolon = 0;
inline constexpr uint8_t kSepComma = 1;
inline constexpr uint8_t kSepEnd = 2;

// compile$print: the item list of a PRINT (options first). short_form: every
// separator written as 0 and the SCRIPT bit set (script pages). implicit: an
// expression typed alone at the prompt. 1, or 0 after a reported error.
int compile$print(bool short_form, bool implicit);
// print$options: the options before the item list; fills the set-up fields.
// 1, or 0 after a reported error (23 a fourth channel, 113, 70).
struct PrintOptions {
  int32_t channel[3] = {-1, -1, -1};
  int32_t attribute_bits = 0;
  int32_t using_mask = -1;
  int32_t attributes_text = -1;
  uint8_t flags = 0;
};
int print$options(PrintOptions& options);
// print$at_statement_end: the current token ends the statement (end of line,
// comment, backslash, "|") or is ELSE.
bool print$at_statement_end();
// message$statement: MESSAGE [ERROR] [DELAY] [:] items.
int message$statement();
// continue$statement: CONTINUE (a label after it is not supported yet: 270).
int continue$statement();

// Registers PRINT, MESSAGE and CONTINUE and the name-path PRINT hook.
void install_print_parsers();

}  // namespace tv::compiler
