// The reserved-word table: statement words, option words, built-in functions,
// system variables and the logical operators, one constant table sorted by
// name in the make-up of a symbol table (records of an 84-byte header and a
// counted name, an index of offsets). Built once, read-only afterwards.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tv::compiler {

// Word classes. Tested by number in the parsers -- keep them.
enum WordClass : uint8_t {
  kFunction = 0,
  kSystemVariable = 1,
  kStatement = 2,
  kOption = 3,
  kLogical = 4,
  kNot = 5,
};

// A reserved-word record: the SYMBOL_REC make-up with its header holding the
// id, class, expression code and statement flag; the rest is zero.
struct __attribute__((packed)) KEYWORD_REC {
  int16_t id;           // 0..574; synonyms share one id
  uint8_t word_class;   // WordClass
  uint8_t expr_code;    // function number, system-variable code, operator, or 23
  uint8_t stmt_flag;    // 1: may begin a statement
  uint8_t zero[79];
  uint8_t name_length;
  char name[];          // upper case, no terminator

  std::string_view view() const { return {name, name_length}; }
};
static_assert(sizeof(KEYWORD_REC) == 85);

inline constexpr int kKeywordMaxId = 574;

// Ids the compiler front end tests by number.
enum KeywordId : int16_t {
  KW_ACCESS = 0,
  KW_BLACK = 19, KW_BLINK = 18, KW_BLUE = 20, KW_BOLD = 21, KW_CYAN = 44,
  KW_DYNAMIC = 56, KW_GREEN = 77, KW_MAGENTA = 99, KW_NORMAL = 109, KW_RED = 149,
  KW_REVERSE = 155, KW_STRING = 173, KW_STRUCTURE = 174, KW_TYPE = 188,
  KW_UNDERLINE = 190, KW_WHITE = 203, KW_WIDE = 201, KW_WITH = 204, KW_YELLOW = 205,
  KW_INPUT = 265, KW_RETURNING = 312,
  KW_ELSE = 238, KW_END = 240, KW_REM = 302, KW_MODULE = 283, KW_ROUTINE = 314,
  KW_RUN = 316, KW_RNH = 313,
  KW_FIRST_STATEMENT = 207, KW_LAST_STATEMENT = 340,
  KW_MID = 459,
  KW_NOT = 574,
};

// The table's descriptor: record area, its size, count, index of offsets.
struct KeywordTable {
  const unsigned char* area;
  int32_t used;
  int32_t count;
  const int32_t* index;
};
const KeywordTable& keyword_table();

// keyword$find: searches the table; true and the record when found.
bool keyword$find(std::string_view text, const KEYWORD_REC** out);
// keyword$name: the word at an index position, its expression code; returns
// its word class (or -1 beyond the end).
int keyword$name(std::string& out, int index, int& expr_code);

}  // namespace tv::compiler
