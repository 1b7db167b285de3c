// Immediate mode at a terminal or in a window: the ">>> " prompt edited with the console
// line editor in command-line mode, the recall history of the last 100 lines
// (UP, DOWN, PREV, NEXT, PF2 search), the indentation column for the line
// after a block opener, and the reader the compiler uses as its input routine
// while a line typed at the prompt is compiled. Headless without a terminal
// the plain reader of run control serves instead. Interpreter thread only.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "console/line_editor.h"

namespace tv::console {

inline constexpr int kHistoryEntries = 100;

// history$add: keeps a line as the newest entry (an empty line and a repeat
// of the newest are not kept; the 101st drops the oldest). Entries keep their
// whole text, however long.
void history$add(std::string_view line);
// history$recall: the recall of the terminator key `key` (UP, DOWN, CTRL/V,
// PREV, NEXT, PF2, FIND, ESC, F1..F3, others beep) with the typed text;
// returns the text to offer at the next prompt.
std::string history$recall(int32_t key, std::string_view typed);
// history$step: moves `position` by +1 or -1 (PREV, NEXT); the entry there,
// or an empty text.
std::string history$step(int32_t delta, int32_t& position);
// history$search: the newest entry whose first non-blank character is the
// typed text's first and that holds the rest of the typed characters in the
// same order (characters compared exactly). 0 and the recall position set,
// or -1 (the beep) for an empty text or no match.
int history$search(std::string_view typed);
// The entry at a position (1 the newest), "" when none.
std::string history$entry(int32_t position);
int32_t history$recall_position();
int32_t history$step_position();
void history$reset_position();
// Forgets every entry (tests).
void history$clear();

// immediate$block_indent: the indentation column for the line after `line`:
// its first statement column, 2 more after a block word (IF only when the
// line ends in THEN); 0 for an empty line.
int32_t immediate$block_indent(std::string_view line);

// The version the immediate mode's banner shows ("Tarvex V011.024.10").
inline constexpr const char kVersionText[] = "V011.024.10";

// immediate$terminal_get_line: the ">>> " prompt and one edited line at the
// terminal; returns 1 (an empty line after CTRL/C). Before the first prompt
// the banner "Tarvex V011.024.10" is shown. The input state INPUT left behind
// (back, exit, help, terminator, reply) is kept across the read. The end of
// the terminal's input ends the process as EXIT would. While a debugger link
// runs, its requests are served between keys and a command line it queues
// (CONTINUE, a step) is the line read; ESC and F2 queue "step", F1
// "step over" and F3 "step out" for the program stopped under the debugger.

int immediate$terminal_get_line(std::string& line);

// immediate$read_line: the same prompt and edit over another io (a window's
// console): the io's own keys and screen, its own end of input.
int immediate$read_line(PromptIo& io, std::string& line);

// Installs immediate$terminal_get_line as run control's terminal reader and
// the beep of the type-ahead buffer. Called once at start-up.
void install_immediate_mode();

}  // namespace tv::console
