// The token scanner: character classes, the two state tables (next state and
// action) that define every token of the language, the token record that all
// parsers read, and the text tokenizer scan$token used outside the compiler.
// The compiler's driver of the same tables is expand_macros (next_token.h).
// Tables are constant; scan$token keeps its state in the caller's variables
// apart from the process-wide comment flag and fold mask (interpreter thread).
#pragma once

#include <cstdint>
#include <string_view>

namespace tv::compiler {

struct KEYWORD_REC;

// Token classes: the byte parsers switch on. Stored nowhere; shared by every
// parser -- keep the numbers.
enum TokenClass : uint8_t {
  TK_EOL = 0,            // end of line (CR)
  TK_ERROR = 1,          // after a missing quote or a failed macro call
  TK_EOF = 2,            // end of input (NUL or Ctrl-Z)
  TK_LINE_BLANK = 3,     // blank at line start: the line has no number
  TK_COMMENT = 4,        // "!", backquote, "//", block comment at end of input
  TK_PLUS = 5,
  TK_MINUS = 6,
  TK_STAR = 7,
  TK_POWER = 8,          // "**" or "^"
  TK_SLASH = 9,
  TK_AMPERSAND = 11,     // "&" that does not continue the line
  TK_EQ = 12,
  TK_LT = 13,
  TK_LE = 14,
  TK_NE = 15,
  TK_GT = 16,
  TK_GE = 17,
  TK_LPAREN = 18,
  TK_RPAREN = 19,
  TK_COLON = 20,
  TK_COMMA = 21,
  TK_HASH = 22,
  TK_SEPARATOR = 23,     // backslash or LF
  TK_SEMICOLON = 24,
  TK_STRING = 25,        // quoted string, content without quotes
  TK_UNDERSCORE_NAME = 26,
  TK_DOLLAR_LINE = 27,   // a line whose first character is "$"
  TK_INT_LITERAL = 28,   // digits with "%", or an option word's value after "@"
  TK_REAL_LITERAL = 29,  // number with "." or exponent
  TK_NUMBER = 30,        // digits only
  TK_NAME = 31,
  TK_STRING_NAME = 32,   // name ending in "$"
  TK_INT_NAME = 33,      // name ending in "%"
  TK_BAR = 34,
  TK_PERCENT = 35,       // directive sign
  TK_QUESTION = 36,
  TK_QUERY_NAME = 37,    // name ending in "?"
  TK_LBRACE = 38,
  TK_RBRACE = 39,
};
inline constexpr int kTokenClassCount = 40;

// Longest token text (characters); a longer token is a compile error.
inline constexpr int kTokenTextMax = 16383;

// The token record. The start column is a full int (the historical record kept
// only its low byte, which broke reports past column 127).
struct TOKEN_REC {
  const KEYWORD_REC* reserved = nullptr; // the reserved word, valid when looked_up
  bool looked_up = false;                // false: not looked up yet
  const char* start = nullptr;           // line buffer + start column
  int32_t length = 0;                    // text length, 0..kTokenTextMax
  uint8_t cls = TK_EOL;                  // TokenClass
  int32_t column = 0;                    // line position where the scan for it began
  uint8_t terminator = 0;                // line character at which the token ended
  char text[kTokenTextMax + 1] = {};     // NUL-terminated

  std::string_view view() const { return {text, static_cast<size_t>(length)}; }
};

// ---- tables --------------------------------------------------------------

inline constexpr int kCharClassCount = 36;
inline constexpr int kScannerStates = 27;
// A state is held as its number times kCharClassCount.
inline constexpr int state_value(int state) { return state * kCharClassCount; }

enum ScanAction : uint8_t {
  SA_SKIP = 0,
  SA_APPEND_UPPER = 1,
  SA_APPEND = 2,
  SA_END = 3,
  SA_TAKE_END = 4,
  SA_APPEND_END = 5,
  SA_AMPERSAND = 6,
  SA_MISSING_QUOTE = 7,
  SA_MACRO_CHAR = 8,
  SA_MACRO_END = 9,
  SA_COMMENT = 10,
  SA_ARROW = 11,
  SA_BLOCK_COMMENT = 12,
};

// Class of every byte value.
uint8_t char_class(unsigned char c);
// Next-table entry (a state value, or the class of the token being ended) and
// action for a state value and a character class.
int16_t scan_next(int state_value, int cls);
uint8_t scan_action(int state_value, int cls);

// Characters that end lines and input.
inline constexpr char kCR = '\r';
inline constexpr char kCtrlZ = 26;

// ---- text tokenizer ------------------------------------------------------

// scan$token: the next token of a text. `state` is -1 to start a new text
// (then `position` is reset to 0) and is kept by the caller between calls,
// like `position`. The text must end with a CR. A token with empty text ends
// the list. Never reads beyond `length`.
void scan$token(int& state, int& position, TOKEN_REC& token, int length, const char* text);
// Fold mask of action 1 for scan$token: upper-case (default) or keep case.
void scan$fold_upper();
void scan$keep_case();
// Forget an open block comment of scan$token (a new document).
void scan_reset_comment();

// token$finish: closes a token for both drivers: class, terminator, NUL,
// start pointer from the column.
void token$finish(TOKEN_REC& token, int cls, char terminator, const char* line);

}  // namespace tv::compiler
