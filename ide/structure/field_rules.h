// The rules of the Field Definition dialog without its window: the checks of
// a field's name and length, the texts derived from a name, the defaults of a
// new field, taking over a classification, a change of data type, the print
// and screen masks, and the checks before a field is saved. Pure functions
// over DictionaryField.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "ide/structure/dictionary.h"

namespace tv::ide {

inline constexpr const char* kFirstLetterText = "First character must be a letter - please try again";
inline constexpr const char* kPercentLastText = "% only legal as last character - please try again";
inline constexpr const char* kNameExistsText = "%s already exists! Please choose another name";
inline constexpr const char* kEnterFieldNameText = "Please enter a field name";
inline constexpr const char* kEnterLengthText = "Please enter a length";
inline constexpr const char* kFieldTooLongText = "%s does not fit its column - at most %d";
inline constexpr int kFieldNameColumns = 32;

// The name check (a changed, non-empty name): nullptr when it passes, else
// the message (kNameExistsText takes the name for "%s"). `self` is the index
// of the field being edited (-1 for a new one); other fields are compared
// ignoring case.
[[nodiscard]] const char* field_name_problem(std::string_view name, const std::vector<DictionaryField>& fields,
                                             int self);
// "CUST_NAME" -> "Cust Name": "_" as blanks, lower case, a capital first
// letter and after each blank.
[[nodiscard]] std::string description_from_name(std::string_view name);
// "$", "_" and "%" as blanks, trailing blanks removed: the default
// description and prompt of a new field.
[[nodiscard]] std::string plain_name(std::string_view name);

// A new field named `name` starting at `record_end`: length 1, occurs 1, "CH",
// levels "N", heading = name, description and prompt = plain_name(name).
[[nodiscard]] DictionaryField new_field_defaults(std::string_view name, int64_t record_end);

// Takes over the classification named `text` (ignoring case) from `list`:
// its type, semantics, length, occurs, rules and levels, and its texts where
// the field's are empty; then empty heading, description, prompt, type,
// levels and semantics get their defaults ("UC" for the semantics). False
// (and the field left alone) when there is no such classification.
bool apply_classification(DictionaryField* f, std::string_view text, const std::vector<DictionaryField>& list);

// A change of data type: QS, GF and DS set the length to 8; UN empties the
// semantics; a type that is not numeric drops ZF and ZS.
void apply_type_change(DictionaryField* f, std::string_view code);

// The print or screen mask as stored: "~" removed, then after the first of
// "#$%*@^" every other character but "," and "." gets a "~" in front.
[[nodiscard]] std::string mask_with_tildes(std::string_view mask);
// The money print mask of a field of `length` bytes: "$", length - 2 digit
// places grouped by "," in threes from the right, ".##".
[[nodiscard]] std::string money_print_mask(int32_t length);

// The field's flags as a semantic string, and back (false: not valid).
[[nodiscard]] std::string semantic_string_of(const DictionaryField& f, bool new_format);
bool set_semantics_from_string(DictionaryField* f, std::string_view text, bool new_format);

// The checks of "Done" after the name and the length: the name's 32 columns,
// the positions' five, occurs 0-999, and a data type tv4gl reads (WD is
// refused). "" when the field may be saved, else the message.
[[nodiscard]] std::string field_save_problem(const DictionaryField& f);

// Whether Field Definition's close box asks "Do you want to save your
// changes?": the edited field `taken` differs from `stored` in its
// description, length, occurs, print mask, prompt, heading, screen mask,
// validation rules, help, levels or semantics (the name, classification,
// data type and start do not count).
[[nodiscard]] bool field_edits_differ(const DictionaryField& stored, const DictionaryField& taken, bool new_format);

}  // namespace tv::ide
