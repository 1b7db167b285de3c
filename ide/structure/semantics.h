// The two rule texts of a dictionary field: the semantic string ("NUM:2, RJ,
// UC"), a comma-separated list of display and storage attributes, and the
// validation rules ("required;length  10"), the semicolon-separated rules the
// run time applies to input. Each has a builder and a parser that the
// Semantics and Validation Rules dialogs and the field list share. Pure
// functions.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace tv::ide {

inline constexpr const char* kInvalidSemanticText = "Invalid semantic string";
inline constexpr const char* kInvalidValidationText = "Invalid validation string";

// ---- the semantic string -------------------------------------------------------
struct SemanticValues {
  bool numeric = false;
  int32_t digits = 0;          // decimal digits (with numeric)
  bool date = false;
  std::string date_order;      // "YMD", "MDY", "DMY" or "" (with date)
  bool rj = false, zf = false, zs = false, uc = false;
  bool fulltime = false;       // new-format dictionaries only
  std::string dbfld;           // up to 32 characters; new format only
  std::string application;     // up to 15 characters; new format only
  bool operator==(const SemanticValues&) const = default;
};

// Tokens in the order NUM[:d], DATE:order, RJ, ZF, ZS, UC, FULLTIME,
// DBFLD:text, application:text joined by ", " (":" and the digits only when
// they are not 0; a date without an order is left out; RJ is written when set).
[[nodiscard]] std::string build_semantic_string(const SemanticValues& v);
// False at the first token that is not valid (keywords ignore case; "NUM"
// sets RJ too; FULLTIME, DBFLD and APPLICATION only when new_format).
[[nodiscard]] bool parse_semantic_string(std::string_view text, bool new_format, SemanticValues* out);

// The Semantics dialog's boxes over the values: the DBFLD and Application
// boxes may be checked while their texts are still empty, and "Money" marks
// the field for a money print mask once the dialog ends with OK.
enum class SemanticBox : uint8_t { kNumeric, kDate, kRj, kZf, kZs, kUc, kFulltime, kDbfld, kApplication };
struct SemanticForm {
  SemanticValues values;
  bool dbfld_box = false, application_box = false;
  bool money = false;
};
// The boxes of a parsed string (DBFLD and Application checked when they have a text).
[[nodiscard]] SemanticForm semantic_form_of(const SemanticValues& v);
// A box checked or unchecked: unchecking Numeric empties the digits and
// checking it checks RJ (as "NUM" reads); RJ stays checked while Numeric
// is; checking Date with no order chooses "YMD"; unchecking DBFLD or
// Application empties its text.
void set_semantic_box(SemanticForm* form, SemanticBox box, bool on);
[[nodiscard]] bool semantic_box(const SemanticForm& form, SemanticBox box);
// "Money": Numeric with 2 digits, RJ, and the money print mask at OK.
void choose_money(SemanticForm* form);

// ---- the validation rules --------------------------------------------------------
enum class RuleValue : uint8_t { kNone, kText, kLettersDigits, kDateOrder, kInteger };
struct ValidationRule {
  const char* keyword;    // as written
  const char* checkbox;   // the dialog's box
  RuleValue value;
};
inline constexpr int kValidationRuleCount = 27;
// The 27 rules in their stored order.
[[nodiscard]] const std::array<ValidationRule, kValidationRuleCount>& validation_rules();

struct ValidationValues {
  std::array<bool, kValidationRuleCount> checked{};
  std::array<std::string, kValidationRuleCount> text{};     // text and date-order rules
  std::array<int32_t, kValidationRuleCount> number{};       // integer rules
  bool operator==(const ValidationValues&) const = default;
};
// The checked rules in table order joined by ";": a keyword, keyword + " " +
// text, or keyword + " %3d".
[[nodiscard]] std::string build_validation_string(const ValidationValues& v);
// False when a token matches no rule, or an integer rule's value is not all digits.
[[nodiscard]] bool parse_validation_string(std::string_view text, ValidationValues* out);
// A rule's box checked or unchecked in the Validation Rules dialog:
// unchecking a rule with a value empties its text and sets its number to 0.
void set_validation_box(ValidationValues* v, int rule, bool on);

}  // namespace tv::ide
