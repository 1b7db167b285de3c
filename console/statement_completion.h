// Statement completion: which words may stand where the user presses TAB at
// the ">>> " prompt. A table-driven grammar of the statements is walked over
// the words already typed; the words that fit there (statement words, the
// program's variables and routines, built-in functions, the statement's
// keywords and punctuation) and begin with the typed letters are collected,
// and one is chosen: the only one, the user's pick from a "Choices" menu, or
// the most similar known word when none begins with the letters.
// Interpreter thread only.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tv::console {

class LineEditIo;

// Element types of a grammar row (what the walker does with the current token).
enum GrammarElement : int8_t {
  kGrAnySymbol = 0,      // a variable (class 2)
  kGrRangeList = 1,      // comma list of ranges of the first link's element
  kGrStatementRef = 2,   // the grammar of the statement named by the row's word
  kGrExpression = 3,     // an expression of any kind
  kGrAnyToken4 = 4,
  kGrOpen = 5,           // "("
  kGrRoutine = 6,        // a routine (class 9)
  kGrList = 7,           // comma list of the first link's element
  kGrRoutine8 = 8,
  kGrNumeric = 9,        // a numeric expression
  kGrIntegerSymbol = 10,
  kGrListColon = 11,     // comma list, then optionally ":" and the next row's element
  kGrClose = 12,         // ")"
  kGrPrintList = 13,     // list of the first link's element, each optionally followed by ";"
  kGrRoutine14 = 14,
  kGrStatement = 15,     // a statement word, then its grammar
  kGrQuoted = 16,        // a quoted string
  kGrString = 17,        // a string expression
  kGrStructure = 18,     // a symbol of class 3
  kGrStringSymbol = 19,
  kGrAnyToken20 = 20,
  kGrVariable = 21,      // a symbol of class 1
  kGrAlternative = 22,   // the chain at the first link, else the chain at the second
  kGrOption = 23,        // the chain at the first link, or else the chain at the next row
  kGrLiteral = 24,       // the row's word
  kGrNumeric25 = 25,
  kGrAnyToken26 = 26,
};

struct GrammarRow {
  int8_t type;          // GrammarElement
  const char* word;     // the literal (type 24) or the statement named (type 2); null otherwise
  int32_t link1;        // first link (a row, -1 none)
  int32_t link2;        // second link
  int32_t next;         // next row of the chain; -1 ends it
};

struct StatementGrammar {
  const char* word;     // statement word
  int32_t start;        // first grammar row; -1: nothing follows it
};

// The tables (built once on first use).
const std::vector<StatementGrammar>& complete_statements();
const std::vector<GrammarRow>& complete_grammar();

// One completion's result, as complete$choose hands it over.
struct CompletionResult {
  int32_t prefix_length = 0;  // characters of the typed word to replace
  std::string word;           // the chosen word, lower case
  uint32_t bits = 0;          // 1: a replacement is ready; 2: the candidate asks for a blank after it
  bool menu_shown = false;    // the "Choices" menu used the screen
};

// The candidates offered for the tokens' last (the word being typed), in the
// order collected, "%bar" entries between groups (at most 50 words).
std::vector<std::string> complete$candidates(const std::vector<std::string>& tokens);

// complete$statement: completes the last token: 0 when a word was chosen or
// the user picked nothing, -1 when there is nothing to offer. Several
// candidates are shown in a "Choices" menu through io (UP, DOWN, RETURN; ESC
// or CTRL/C picks nothing).
int complete$statement(const std::vector<std::string>& tokens, CompletionResult& out, LineEditIo& io);

}  // namespace tv::console
