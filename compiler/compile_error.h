// Compile errors, statement ends and token acceptance: the small services
// every statement parser uses on the current token. A compile error drops the
// line's pending instructions, is reported (unless quiet), counted, and leaves
// a cmperr instruction that raises the error when the line runs.
// Interpreter thread only.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "compiler/token.h"

namespace tv::compiler {

// compile$error: drops the pending instructions, reports `code` at `column`
// with the detail text (unless quiet), counts it, empties the detail text and
// emits cmperr (opcode 11, operand: the code). Returns 0.
int compile$error(int code, int column);
// compile$error_text: the text becomes the detail text, then compile$error.
int compile$error_text(int code, int column, std::string_view text);
// Reports at the current token's column.
int compile_error_here(int code);
int compile_error_here(int code, std::string_view text);

// The detail text a parser may fill before reporting.
std::string& compile$detail_text();
// The compile-error count and the quiet flag (EVAL).
int& compile$error_count();
bool& compile$quiet();

// stmt$is_end: end-of-statement classes 0, 2, 4, 23, 24.
bool stmt$is_end(const TOKEN_REC& token);
bool stmt$is_end();
// stmt$at_end: after a statement: 1 when the line is complete, 0 when another
// statement follows (the current token is then its first token).
int stmt$at_end();

// keyword$accept: the current token is a name whose reserved id is `id`:
// consume it, 1; else 0.
int keyword$accept(int id);
// keyword$is: the same test on a previewed token, nothing consumed.
bool keyword$is(int id, TOKEN_REC& token);
// keyword$choose: ids ended by -1; index of the matching id (consumed) or -1.
int keyword$choose(const int* ids);
// token$accept_class: consume the current token when it has this class.
int token$accept_class(int cls);
bool token$is_else(const TOKEN_REC& token);
bool token$is_debug(const TOKEN_REC& token);
// token$is_name: classes 31, 32, 33, 37; a lone "_" becomes class 31 first.
bool token$is_name(TOKEN_REC& token);
// The reserved id of a token (looked up on first use), or -1.
int token_keyword_id(TOKEN_REC& token);

// comma$accept / colon$accept: consume ","/":"; when the statement then ends,
// continue on the next line (the console shows "Waiting for additional
// input..."). 1 when consumed.
int comma$accept();
int colon$accept();
// comma$expect: consume "," or compile error 69.
int comma$expect();

// attribute$word / attributes$parse: screen attribute words into a mask;
// 0, or -1 when the token is no attribute word.
int attribute$word(int& mask);
int attributes$parse(int& mask);

// table$declare_name: the current name token as a table symbol; 0 or 151.
int table$declare_name(int& out_ref);
// cluster$declare_name: a cluster name given as text; 0 or 152.
int cluster$declare_name(int& out_ref, std::string_view name);

// field$operand: a table-field operand of up to three expressions separated
// by "#"; a leading "#" is skipped and a bare leading name stands for the
// field's name as a quoted string; any other leading token is error 155.
// Value references in first, second, third (-1 when absent). 1, or 0 after an error.
int field$operand(int32_t& first, int32_t& second, int32_t& third);

}  // namespace tv::compiler
