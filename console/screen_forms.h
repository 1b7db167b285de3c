// Screen-form definitions: the one-line text of INPUT SCREEN ("Name: <req:
// @@@@@@@@> Age: <digits:###>") parsed into a chain of records (the text
// before the first field, then one record per field with the literal text
// after it), the DEFAULT text spread over the fields, the channel's display
// attributes, and the answer joined from the fields' values. The input
// screen window reads and writes these records. Interpreter thread only.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tv::console {

// One item of a record: a literal character or an input position.
struct SformItem {
  static constexpr uint8_t kUpper = 0x01, kLower = 0x02, kEnd = 0x04, kLiteral = 0x08;
  int32_t ch = 0;     // a literal's character
  int32_t cls = 0;    // an input position's character class
  uint8_t bits = 0;
};

// Character classes of input positions.
inline constexpr int32_t kSformNumeric = 25;  // "#": digits, sign, decimal point
inline constexpr int32_t kSformDigits = 9;    // "#" as digits only
inline constexpr int32_t kSformAny = 31;      // "@", "^"
inline constexpr int32_t kSformLetters = 5;   // "@", "^" after letters
inline constexpr int32_t kSformDecimal = 0;   // the decimal point

struct SformField {
  static constexpr uint8_t kReq = 0x01, kNoEcho = 0x02, kNoBack = 0x04, kFirst = 0x08, kLast = 0x10,
                           kDefaulted = 0x20, kValid = 0x40, kNoAttrWord = 0x80;
  static constexpr uint8_t kAutoJump = 0x01;
  std::vector<SformItem> items;  // ends with an item marked kEnd
  std::string value;             // the current value
  int32_t input_positions = 0;
  int32_t display_attributes = 0;
  int32_t attribute_bits = 0;  // bold 1, reverse 2, blink 4, underline 8
  std::string default_text;    // the field's line of the DEFAULT text
  std::string valid_rule;
  int32_t row = 0, column = 0;
  int32_t decimal_position = -1;  // -1 none, -2 disabled
  int32_t decimal_character = '.';
  uint8_t option_bits = kNoAttrWord;
  uint8_t jump_bits = 0;
};

// The chain: record 0 holds the text before the first field.
using SformChain = std::vector<SformField>;

// Longest answer of a screen.
inline constexpr size_t kSformAnswerMax = 1048577;

// sform$parse: 0 and the chain, or 325 (BADSCREEN) when the text does not
// parse.
int sform$parse(SformChain& chain, std::string_view text);

// sform$apply_defaults: the n-th line of the DEFAULT text becomes the n-th
// field's value, cut to its input positions (a field with a decimal point
// aligns it); fields without a line are emptied.
void sform$apply_defaults(SformChain& chain, std::string_view defaults);

// sform$align_number: a default of 5.2 in ###.## becomes "  5.20".
void sform$align_number(SformField& field);

// Fields without display attribute words take the channel's attributes
// (bold when the channel has none).
void sform$apply_attributes(SformChain& chain, int32_t channel_attributes);

// sform$answer: the fields' values joined by line feeds; a blank is added
// when the answer would end with a line feed.
std::string sform$answer(const SformChain& chain);

}  // namespace tv::console
