// The compiler's next-token routine expand_macros: runs the scanner tables
// over the current line, reads continuation lines, expands "@" macro calls in
// place, and reports scanner errors through compile$error_line. Also the
// one-token look-ahead (preview) and push-back (token_insert).
// Interpreter thread only.
#pragma once

#include <string>
#include <string_view>

#include "compiler/token.h"

namespace tv::compiler {

// The current token every parser reads.
TOKEN_REC& current_token();
// Reads the next token into the current token.
void next_token();

// expand_macros: fills `token` with the next token.
void expand_macros(TOKEN_REC& token);
// preview: scans the next token into the preview buffer and returns it; the
// next expand_macros returns it. A second preview while one is pending is an
// internal failure.
TOKEN_REC& preview();
// token_insert: the next expand_macros returns a copy of `token` (before a
// pending preview). A second insert while one is pending is an internal failure.
void token_insert(const TOKEN_REC& token);
// Drops pending preview and insert tokens (a new compile step).
void token_buffers_clear();

// scan$get_state / scan$set_state: the scanner state (state number times 36).
int scan$get_state();
void scan$set_state(int state);

// scan$take_raw_text: copies up to `max` characters of the current line from
// `column` into `out` (no more than the line holds), stores the count and sets
// the scanning position behind the copied text.
void scan$take_raw_text(int column, int max, std::string& out, int& count);
// scan$no_equals_in_statement: no "=" between the scanning position and the
// next backslash (or the line end).
bool scan$no_equals_in_statement();

// compile$error_line: reports a scanner or compile error at a column of the
// current line (result line in build mode, console otherwise). In a program
// compiled from a run file the message is shown and the process ends with 1.
void compile$error_line(int code, int column, std::string_view extra);

// The macro expander (filled by the macro layer). Returns true with the
// expansion in `out`; false when the name is no macro or the expansion failed
// (already reported).
using MacroExpander = bool (*)(std::string_view name, std::string_view args, bool has_args,
                               std::string& out);
void set_macro_expander(MacroExpander expander);

// The macro calls expanded on the current source line. Counted per line, so
// only a macro that calls itself reaches the limit; every line read resets it.
long macro$call_count();
void macro$reset_call_count();
// Counts one more expansion on the current line, of `weight` calls; false
// when that reaches the limit of 100,000 (the caller reports TOO_MANY_MACROS).
// An "@" call weighs 1; a %GENERATE, which copies and compiles a whole
// blueprint body, weighs kGenerateWeight, so one line ends after 1,000 of them.
// A blueprint that generates itself, directly or through another, never reads
// a new line, so this is what ends it.
inline constexpr long kGenerateWeight = 100;
bool macro$count_call(long weight = 1);

// Longest name the symbol tables hold.
inline constexpr int kNameMax = 255;

}  // namespace tv::compiler
