// The character classes, the scanner's state tables and the text tokenizer.
// The tables are built once at compile time from the transition rules below;
// each rule names a state, the classes it covers and the action.
#include "compiler/token.h"

#include <array>
#include <cstring>

#include "compiler/compiler_host.h"

namespace tv::compiler {

namespace {

// ---- character classes -----------------------------------------------------

constexpr std::array<uint8_t, 256> make_char_classes() {
  std::array<uint8_t, 256> c{};
  for (int i = 0; i < 256; ++i) c[i] = 30;  // other control characters, "~", DEL
  for (int i = 128; i < 256; ++i) c[i] = 9;
  for (int i = 'A'; i <= 'Z'; ++i) c[i] = 9;
  for (int i = 'a'; i <= 'z'; ++i) c[i] = 9;
  c['E'] = c['e'] = 23;
  for (int i = '0'; i <= '9'; ++i) c[i] = 8;
  c[' '] = c['\t'] = 1;
  c['\r'] = 2;
  c['_'] = 3;
  c['!'] = c['`'] = 4;
  c['\''] = 5;
  c['"'] = 6;
  c['$'] = 7;
  c['<'] = 10;
  c['>'] = 11;
  c['='] = 12;
  c['('] = c['['] = 13;
  c[')'] = c[']'] = 14;
  c['+'] = 15;
  c['-'] = 16;
  c['*'] = 17;
  c[':'] = 18;
  c[';'] = 19;
  c[','] = 20;
  c['&'] = 21;
  c['.'] = 22;
  c['^'] = 24;
  c['%'] = 25;
  c['/'] = 26;
  c['\n'] = c['\\'] = 27;
  c['#'] = 28;
  c[0] = c[26] = 29;
  c['|'] = 31;
  c['?'] = 32;
  c['@'] = 33;
  c['{'] = 34;
  c['}'] = 35;
  return c;
}
constexpr auto kClasses = make_char_classes();

// ---- state tables -----------------------------------------------------------

// Character classes by name, for the rules.
enum : int {
  C_NONE = 0, C_BLANK = 1, C_CR = 2, C_UNDER = 3, C_BANG = 4, C_SQUOTE = 5, C_DQUOTE = 6,
  C_DOLLAR = 7, C_DIGIT = 8, C_LETTER = 9, C_LT = 10, C_GT = 11, C_EQ = 12, C_LPAREN = 13,
  C_RPAREN = 14, C_PLUS = 15, C_MINUS = 16, C_STAR = 17, C_COLON = 18, C_SEMI = 19,
  C_COMMA = 20, C_AMP = 21, C_DOT = 22, C_E = 23, C_CARET = 24, C_PERCENT = 25,
  C_SLASH = 26, C_SEP = 27, C_HASH = 28, C_EOF = 29, C_CTRL = 30, C_BAR = 31,
  C_QUESTION = 32, C_AT = 33, C_LBRACE = 34, C_RBRACE = 35,
};

struct Tables {
  std::array<int16_t, kScannerStates * kCharClassCount> next{};
  std::array<uint8_t, kScannerStates * kCharClassCount> action{};
};

struct Builder {
  Tables t;
  constexpr void set(int state, int cls, uint8_t action, int next) {
    t.action[state * kCharClassCount + cls] = action;
    t.next[state * kCharClassCount + cls] = static_cast<int16_t>(next);
  }
  // Actions that continue the token take a state number; the rest a class.
  constexpr void go(int state, int cls, uint8_t action, int to_state) {
    set(state, cls, action, state_value(to_state));
  }
  constexpr void end(int state, int cls, uint8_t action, int token_class) {
    set(state, cls, action, token_class);
  }
  constexpr void all(int state, uint8_t action, int value_or_state, bool is_state) {
    for (int c = 0; c < kCharClassCount; ++c) {
      if (is_state) go(state, c, action, value_or_state);
      else end(state, c, action, value_or_state);
    }
  }
};

// The line-start state; states 1 and 20 are variations of it.
constexpr void line_start_rules(Builder& b, int s) {
  b.end(s, C_NONE, SA_END, TK_EOL);
  b.end(s, C_BLANK, SA_END, TK_LINE_BLANK);
  b.end(s, C_CR, SA_END, TK_EOL);
  b.end(s, C_EOF, SA_END, TK_EOF);
  b.go(s, C_CTRL, SA_SKIP, s);
  b.go(s, C_UNDER, SA_APPEND, 2);
  b.go(s, C_DOLLAR, SA_APPEND, 7);
  b.go(s, C_DIGIT, SA_APPEND, 12);
  b.go(s, C_LETTER, SA_APPEND_UPPER, 16);
  b.go(s, C_E, SA_APPEND_UPPER, 16);
  b.go(s, C_DOT, SA_APPEND, 13);
  b.go(s, C_BANG, SA_SKIP, 26);
  b.go(s, C_SQUOTE, SA_SKIP, 5);
  b.go(s, C_DQUOTE, SA_SKIP, 3);
  b.go(s, C_LT, SA_SKIP, 9);
  b.go(s, C_GT, SA_SKIP, 10);
  b.go(s, C_EQ, SA_SKIP, 11);
  b.go(s, C_STAR, SA_SKIP, 8);
  b.go(s, C_SLASH, SA_SKIP, 19);
  b.go(s, C_AT, SA_SKIP, 18);
  b.end(s, C_LPAREN, SA_TAKE_END, TK_LPAREN);
  b.end(s, C_RPAREN, SA_TAKE_END, TK_RPAREN);
  b.end(s, C_PLUS, SA_TAKE_END, TK_PLUS);
  b.end(s, C_MINUS, SA_TAKE_END, TK_MINUS);
  b.end(s, C_COLON, SA_TAKE_END, TK_COLON);
  b.end(s, C_SEMI, SA_TAKE_END, TK_SEMICOLON);
  b.end(s, C_COMMA, SA_TAKE_END, TK_COMMA);
  b.end(s, C_CARET, SA_TAKE_END, TK_POWER);
  b.end(s, C_PERCENT, SA_TAKE_END, TK_PERCENT);
  b.end(s, C_HASH, SA_TAKE_END, TK_HASH);
  b.end(s, C_SEP, SA_TAKE_END, TK_SEPARATOR);
  b.end(s, C_QUESTION, SA_TAKE_END, TK_QUESTION);
  b.end(s, C_BAR, SA_APPEND_END, TK_BAR);
  b.end(s, C_LBRACE, SA_APPEND_END, TK_LBRACE);
  b.end(s, C_RBRACE, SA_APPEND_END, TK_RBRACE);
  b.end(s, C_AMP, SA_AMPERSAND, TK_AMPERSAND);
}

// Strings in double (first = 3) or single (first = 5) quotes.
constexpr void string_rules(Builder& b, int first, int quote) {
  b.all(first, SA_APPEND, first, true);
  b.go(first, quote, SA_SKIP, first + 1);
  b.end(first, C_CR, SA_MISSING_QUOTE, TK_ERROR);
  b.end(first, C_EOF, SA_MISSING_QUOTE, TK_ERROR);
  b.all(first + 1, SA_END, TK_STRING, false);
  b.go(first + 1, quote, SA_APPEND, first);
  b.go(first + 1, C_CTRL, SA_SKIP, first + 1);
}

constexpr Tables build_tables() {
  Builder b;
  // State 0, line start.
  line_start_rules(b, 0);
  // State 1, between tokens.
  line_start_rules(b, 1);
  b.go(1, C_BLANK, SA_SKIP, 1);
  b.go(1, C_CTRL, SA_SKIP, 1);
  b.go(1, C_DOLLAR, SA_APPEND, 1);
  // State 2, name after "_".
  b.all(2, SA_END, TK_UNDERSCORE_NAME, false);
  b.go(2, C_UNDER, SA_APPEND, 2);
  b.go(2, C_DIGIT, SA_APPEND, 2);
  b.go(2, C_LETTER, SA_APPEND_UPPER, 2);
  b.go(2, C_E, SA_APPEND_UPPER, 2);
  b.go(2, C_CTRL, SA_SKIP, 2);
  b.end(2, C_DOLLAR, SA_APPEND_END, TK_UNDERSCORE_NAME);
  // States 3-6, strings.
  string_rules(b, 3, C_DQUOTE);
  string_rules(b, 5, C_SQUOTE);
  // State 7, a "$" line.
  b.all(7, SA_APPEND, 7, true);
  b.end(7, C_CR, SA_END, TK_DOLLAR_LINE);
  b.end(7, C_EOF, SA_END, TK_DOLLAR_LINE);
  b.go(7, C_CTRL, SA_SKIP, 7);
  // State 8, after "*".
  b.all(8, SA_END, TK_STAR, false);
  b.end(8, C_STAR, SA_TAKE_END, TK_POWER);
  b.go(8, C_CTRL, SA_SKIP, 8);
  // State 9, after "<".
  b.all(9, SA_END, TK_LT, false);
  b.end(9, C_GT, SA_TAKE_END, TK_NE);
  b.end(9, C_EQ, SA_TAKE_END, TK_LE);
  b.go(9, C_CTRL, SA_SKIP, 9);
  // State 10, after ">".
  b.all(10, SA_END, TK_GT, false);
  b.end(10, C_LT, SA_TAKE_END, TK_NE);
  b.end(10, C_EQ, SA_TAKE_END, TK_GE);
  b.go(10, C_CTRL, SA_SKIP, 10);
  // State 11, after "=".
  b.all(11, SA_END, TK_EQ, false);
  b.end(11, C_LT, SA_TAKE_END, TK_LE);
  b.end(11, C_GT, SA_TAKE_END, TK_GE);
  b.go(11, C_CTRL, SA_SKIP, 11);
  // State 12, digits.
  b.all(12, SA_END, TK_NUMBER, false);
  b.go(12, C_DIGIT, SA_APPEND, 12);
  b.go(12, C_UNDER, SA_SKIP, 12);
  b.go(12, C_CTRL, SA_SKIP, 12);
  b.go(12, C_DOT, SA_APPEND, 13);
  b.go(12, C_E, SA_APPEND_UPPER, 14);
  b.end(12, C_PERCENT, SA_TAKE_END, TK_INT_LITERAL);
  b.end(12, C_QUESTION, SA_TAKE_END, TK_NUMBER);
  // State 13, fraction.
  b.all(13, SA_END, TK_REAL_LITERAL, false);
  b.go(13, C_DIGIT, SA_APPEND, 13);
  b.go(13, C_UNDER, SA_SKIP, 13);
  b.go(13, C_CTRL, SA_SKIP, 13);
  b.go(13, C_E, SA_APPEND_UPPER, 14);
  // State 14, after the exponent letter.
  b.all(14, SA_END, TK_REAL_LITERAL, false);
  b.go(14, C_DIGIT, SA_APPEND, 15);
  b.go(14, C_PLUS, SA_APPEND, 15);
  b.go(14, C_MINUS, SA_APPEND, 15);
  b.go(14, C_CTRL, SA_SKIP, 14);
  // State 15, exponent digits.
  b.all(15, SA_END, TK_REAL_LITERAL, false);
  b.go(15, C_DIGIT, SA_APPEND, 15);
  b.go(15, C_CTRL, SA_SKIP, 15);
  // State 16, name.
  b.all(16, SA_END, TK_NAME, false);
  b.go(16, C_UNDER, SA_APPEND, 16);
  b.go(16, C_DIGIT, SA_APPEND, 16);
  b.go(16, C_DOT, SA_APPEND, 16);
  b.go(16, C_LETTER, SA_APPEND_UPPER, 16);
  b.go(16, C_E, SA_APPEND_UPPER, 16);
  b.go(16, C_DOLLAR, SA_APPEND, 17);
  b.go(16, C_MINUS, SA_SKIP, 23);
  b.end(16, C_PERCENT, SA_APPEND_END, TK_INT_NAME);
  b.end(16, C_QUESTION, SA_APPEND_END, TK_QUERY_NAME);
  b.go(16, C_CTRL, SA_SKIP, 16);
  // State 17, name after "$".
  b.all(17, SA_END, TK_STRING_NAME, false);
  b.go(17, C_UNDER, SA_APPEND, 16);
  b.go(17, C_DIGIT, SA_APPEND, 16);
  b.go(17, C_DOT, SA_APPEND, 16);
  b.go(17, C_LETTER, SA_APPEND_UPPER, 16);
  b.go(17, C_E, SA_APPEND_UPPER, 16);
  b.go(17, C_DOLLAR, SA_APPEND, 17);
  b.end(17, C_PERCENT, SA_APPEND_END, TK_INT_NAME);
  b.end(17, C_QUESTION, SA_APPEND_END, TK_QUERY_NAME);
  b.go(17, C_CTRL, SA_SKIP, 16);
  // State 18, macro name after "@". "%" is collected into the name.
  b.all(18, SA_MACRO_END, TK_INT_LITERAL, false);
  for (int c : {C_UNDER, C_DOLLAR, C_DIGIT, C_LETTER, C_E, C_PERCENT}) b.go(18, c, SA_MACRO_CHAR, 18);
  b.go(18, C_CTRL, SA_SKIP, 18);
  // State 19, after "/".
  b.all(19, SA_END, TK_SLASH, false);
  b.go(19, C_STAR, SA_SKIP, 25);
  b.end(19, C_SLASH, SA_COMMENT, TK_COMMENT);
  b.go(19, C_CTRL, SA_SKIP, 19);
  // State 20, between tokens of the text tokenizer.
  line_start_rules(b, 20);
  b.go(20, C_BLANK, SA_SKIP, 20);
  b.go(20, C_CTRL, SA_SKIP, 20);
  b.go(20, C_DOLLAR, SA_APPEND, 20);
  b.go(20, C_DIGIT, SA_APPEND, 21);
  b.end(20, C_BANG, SA_COMMENT, TK_COMMENT);
  // State 21, digits in the text tokenizer.
  b.all(21, SA_END, TK_NUMBER, false);
  b.go(21, C_DIGIT, SA_APPEND, 21);
  b.go(21, C_UNDER, SA_APPEND, 21);
  b.go(21, C_LETTER, SA_APPEND_UPPER, 16);
  b.go(21, C_DOT, SA_APPEND, 13);
  b.go(21, C_E, SA_APPEND_UPPER, 22);
  b.end(21, C_PERCENT, SA_TAKE_END, TK_INT_LITERAL);
  b.end(21, C_QUESTION, SA_TAKE_END, TK_NUMBER);
  b.go(21, C_CTRL, SA_SKIP, 21);
  // State 22, after the exponent letter in the text tokenizer.
  b.all(22, SA_END, TK_REAL_LITERAL, false);
  b.go(22, C_DIGIT, SA_APPEND, 15);
  b.go(22, C_PLUS, SA_APPEND, 15);
  b.go(22, C_MINUS, SA_APPEND, 15);
  b.go(22, C_LETTER, SA_APPEND_UPPER, 16);
  b.go(22, C_E, SA_APPEND_UPPER, 16);
  b.go(22, C_CTRL, SA_SKIP, 22);
  // State 23, after "-" inside a name.
  b.all(23, SA_ARROW, TK_NAME, false);
  b.go(23, C_CTRL, SA_SKIP, 23);
  // State 24: the "-" ends the name.
  b.all(24, SA_END, TK_NAME, false);
  // State 25, block comment.
  b.all(25, SA_BLOCK_COMMENT, 25, true);
  b.end(25, C_EOF, SA_END, TK_COMMENT);
  // State 26, after "!" or the backquote.
  b.all(26, SA_COMMENT, TK_COMMENT, false);
  b.end(26, C_EQ, SA_TAKE_END, TK_NE);
  return b.t;
}
constexpr Tables kTables = build_tables();

// scan$token's process-wide state.
bool g_comment_open = false;  // a block comment runs on into the next call
uint8_t g_fold_mask = 223;

// token$append_char of the text tokenizer.
void append_char(TOKEN_REC& t, char c, int position) {
  if (t.length == 0 && (c == ' ' || c == '\t')) return;
  if (t.length == 0) t.column = position;
  if (t.length < kTokenTextMax) t.text[t.length++] = c;
}

}  // namespace

uint8_t char_class(unsigned char c) { return kClasses[c]; }
int16_t scan_next(int state_value, int cls) { return kTables.next[state_value + cls]; }
uint8_t scan_action(int state_value, int cls) { return kTables.action[state_value + cls]; }

void token$finish(TOKEN_REC& token, int cls, char terminator, const char* line) {
  token.cls = static_cast<uint8_t>(cls);
  token.terminator = static_cast<uint8_t>(terminator);
  token.text[token.length] = '\0';
  token.start = line ? line + token.column : nullptr;
}

void scan$fold_upper() { g_fold_mask = 223; }
void scan$keep_case() { g_fold_mask = 255; }
void scan_reset_comment() { g_comment_open = false; }

void scan$token(int& state, int& position, TOKEN_REC& token, int length, const char* text) {
  if (state < 0) {
    position = 0;
    state = state_value(20);
  }
  if (g_comment_open) state = state_value(25);
  token.length = 0;
  token.looked_up = false;
  token.reserved = nullptr;
  token.column = position;
  auto at = [&](int p) -> unsigned char {
    return p < length ? static_cast<unsigned char>(text[p]) : static_cast<unsigned char>(kCR);
  };
  for (;;) {
    if (position > length) {  // past the closing CR: the text is used up
      token$finish(token, TK_EOL, kCR, text);
      token.length = 0;
      token.text[0] = '\0';
      state = state_value(20);
      return;
    }
    unsigned char c = at(position);
    int cls = kClasses[c];
    int next = scan_next(state, cls);
    switch (scan_action(state, cls)) {
      case SA_SKIP:
        append_char(token, static_cast<char>(c), position);
        ++position;
        state = next;
        break;
      case SA_APPEND_UPPER:
        append_char(token, static_cast<char>(c & g_fold_mask), position);
        ++position;
        state = next;
        break;
      case SA_APPEND:
      case SA_MACRO_CHAR:
        append_char(token, static_cast<char>(c), position);
        ++position;
        state = next;
        break;
      case SA_END:
        token$finish(token, next, static_cast<char>(c), text);
        state = state_value(20);
        return;
      case SA_TAKE_END:
      case SA_APPEND_END:
      case SA_AMPERSAND:
        append_char(token, static_cast<char>(c), position);
        ++position;
        token$finish(token, next, static_cast<char>(c), text);
        state = state_value(20);
        return;
      case SA_MISSING_QUOTE: {
        // Close the string with its opening quote.
        char quote = token.length > 0 ? token.text[0] : '"';
        append_char(token, quote, position);
        token$finish(token, TK_STRING, static_cast<char>(c), text);
        state = state_value(20);
        return;
      }
      case SA_MACRO_END:
        // The collected name stays behind the "@"; no expansion here.
        token$finish(token, TK_INT_LITERAL, static_cast<char>(c), text);
        state = state_value(1);
        return;
      case SA_COMMENT:
        token.length = 0;
        token$finish(token, TK_COMMENT, static_cast<char>(c), text);
        state = state_value(20);
        return;
      case SA_ARROW:
        if (c == '>') {
          append_char(token, '>', position);
          ++position;
          state = state_value(16);
        } else {
          if (token.length > 0 && token.text[token.length - 1] == '-') --token.length;
          --position;  // back onto the "-"
          state = state_value(24);
        }
        break;
      case SA_BLOCK_COMMENT:
        g_comment_open = true;
        token.length = 0;
        if (c == kCR || position >= length) {
          // The comment runs on beyond this text; the caller's next text
          // starts inside it.
          token$finish(token, TK_COMMENT, kCR, text);
          state = state_value(25);
          return;
        }
        ++position;
        if (c == '*') {
          if (at(position) == '/') {
            ++position;
            g_comment_open = false;
            state = state_value(20);
            token.column = position;
          } else if (at(position) != kCR) {
            ++position;
          }
        }
        break;
      default:
        compiler_sys_fail("scanner action out of range");
    }
  }
}

}  // namespace tv::compiler
