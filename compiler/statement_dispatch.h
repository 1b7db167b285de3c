// Statement dispatch: compile$statement compiles one statement by the class of
// its first token and, for statement words, by the word's id. Parsers of later
// layers register themselves here; a statement whose parser is not registered
// is compile error 270 ("Feature not yet supported") -- never skipped.
// Interpreter thread only.
#pragma once

namespace tv::compiler {

// compile$statement: 1 when the statement compiled (the current token is the
// one behind it), 0 after a reported compile error.
int compile$statement();

// A statement parser: called with the statement word consumed (current token
// is the one behind it). Returns 1 or 0 like compile$statement.
using StatementParser = int (*)();
// Registers the parser of statement word `id` (207..340). Null unregisters.
void register_statement_parser(int id, StatementParser parser);
// Registers a form of statement word `id` chosen by the reserved word
// `next_id` behind it (END ROUTINE, EXIT HANDLER, REPEAT ROUTINE): the parser
// is called with both words consumed. A statement whose next word names no
// registered form goes to the word's own parser. Null unregisters the form.
void register_statement_form(int id, int next_id, StatementParser parser);

// The parsers the name path and the class switch reach; each is called with
// the current token at the start of its statement (nothing consumed).
struct NamePathParsers {
  int (*assignment)(int opcode, int kind, int flag) = nullptr;  // Part of LET
  int (*print)(bool page_flags, bool implicit) = nullptr;        // compile$print
  int (*routine_call)(bool local) = nullptr;                     // routine call
  int (*increment)() = nullptr;                                  // name++
  int (*type_declaration)() = nullptr;                           // TYPE name ...
  int (*directive)() = nullptr;                                  // "%" directives
  int (*skip_statement)() = nullptr;                             // "#" statement skip
};
NamePathParsers& name_path_parsers();

// Whether the statement belongs to a script page (web-page processing).
bool& statement$in_script_page();

}  // namespace tv::compiler
