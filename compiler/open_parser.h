// The OPEN statement (opcodes 142 and 121) and its option list, and the INPUT
// option list that the INPUT statements share. Interpreter thread only.
#pragma once

#include <cstdint>

#include "compiler/assign_parser.h"
#include "compiler/open_operands.h"

namespace tv::compiler {

// open$options: resets `ops` to the defaults (value fields -1, TIMEOUT 0,
// access 0, OPTIMIZE on) and parses the options after the ":" of an OPEN
// statement into it. 1, or 0 after a reported compile error.
int open$options(OpenOperands& ops);

// open$statement: OPEN TABLE/STRUCTURE name : options (121), OPEN # n :
// options and OPEN FILE var : options (142). The word OPEN has been consumed.
int open$statement();

// The INPUT options in the order the INPUT set-up instruction carries them.
// Value references are -1 when the option is not given.
struct InputOptions {
  int32_t prompt = -1;      // PROMPT (STRING)
  int32_t timeout = -1;     // TIMEOUT (INTEGER)
  int32_t screen = -1;      // SCREEN (STRING)
  int32_t defaults = -1;    // DEFAULT (STRING)
  int32_t menu = -1;        // MENU (STRING)
  int32_t length = -1;      // LENGTH (INTEGER)
  int32_t valid = -1;       // VALID (STRING)
  int32_t area[4] = {-1, -1, -1, -1};  // AREA top, left, bottom, right (INTEGER)
  int32_t id = -1;          // ID (STRING)
  int32_t attributes = -1;  // ATTRIBUTES (STRING)
  int32_t dialogbox = -1;   // DIALOGBOX (STRING)
  uint8_t flags = 0;        // kInputEof, kInputErase
  // ELAPSED and EOF: the variable's type (1 INTEGER, 2 REAL; 0 when not
  // given) and its target code.
  uint8_t elapsed_type = 0, eof_type = 0;
  int elapsed_length = 0, eof_length = 0;
  uint8_t elapsed_code[kTargetCodeMax] = {}, eof_code[kTargetCodeMax] = {};
};
inline constexpr uint8_t kInputEof = 1 << 0;
inline constexpr uint8_t kInputErase = 1 << 1;
inline constexpr int kOpInputAt = 136;

// input$row_column: "row, col", two INTEGER values, emitted as opcode 136.
// A missing "," is reported (69) and parsing goes on. 1, or 0 after an error.
int input$row_column();

// input$options: the INPUT option list starting at the current token (the
// first option word), through its closing ":" or ";", which is consumed.
// `mode` is the input mode (0 INPUT, else the STRING target opcode); DIALOGBOX
// turns it into 82. A first word that is no option is 6, a later one 113; a
// list not ended by ":" or ";" is 71. 1, or 0 after a reported compile error.
int input$options(InputOptions& options, int& mode);

// Registers OPEN with the dispatcher.
void install_open_parser();

}  // namespace tv::compiler
