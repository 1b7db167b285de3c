// The INPUT, LINE INPUT and KEY INPUT statements: the head (channel, quoted
// prompt, options), the set-up instruction, the target list and the closing
// instructions. Interpreter thread only.
#pragma once

namespace tv::compiler {

inline constexpr int kInputModeItems = 0;   // INPUT: the target's type picks the item opcode
inline constexpr int kInputModeLine = 82;   // LINE INPUT (and DIALOGBOX)
inline constexpr int kInputModeKey = 140;   // KEY INPUT

// input$statement: the statement after its words (INPUT, LINE INPUT or KEY
// INPUT); `mode` is one of the kInputMode* values. 1, or 0 after a reported
// compile error: a channel not followed by "," or ":" (71), a prompt not
// followed by ",", ":" or ";" (71), an option error (6, 113, 69, 71, 83), a
// LINE or KEY INPUT target that is not STRING or dynamic (83), a bad
// delimiter between targets (67).
int input$statement(int mode);

// Registers INPUT, LINE INPUT and KEY INPUT with the dispatcher.
void install_input_parser();

}  // namespace tv::compiler
