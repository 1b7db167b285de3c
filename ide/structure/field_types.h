// The 19 data types a dictionary field may have: the code stored in the
// dictionary, the text of the "Data type" combo box, the class that decides
// the key segment type of a data file, whether ZF and ZS are allowed, the
// length rules, and whether tv4gl's OPEN STRUCTURE reads the code. Constants
// and pure functions.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace tv::ide {

enum class TypeClass : uint8_t { kText = 1, kBinary = 2, kStamp = 3 };

struct FieldDataType {
  const char* code;          // two letters, as stored
  const char* description;   // the combo box's text
  TypeClass type_class;
  bool numeric;              // ZF and ZS allowed
};

// The 19 types in the combo box's order.
[[nodiscard]] std::span<const FieldDataType> field_data_types();
// The type of a code (ignoring case), or nullptr.
[[nodiscard]] const FieldDataType* find_data_type(std::string_view code);
// The type whose code the first two letters of `text` are (ignoring case),
// or nullptr: how a typed "in" becomes "IN..Integer (signed)".
[[nodiscard]] const FieldDataType* data_type_of_text(std::string_view text);

// The length check of a code: nullptr when `length` passes (0 is not
// checked), else "Length for this data type must be either 4 or 8" (FL),
// "... either 2 or 4" (IN, IU) or "... must be 8" (DS).
[[nodiscard]] const char* length_problem(std::string_view code, int32_t length);
// QS, GF and DS have the length 8, and the length field is locked.
[[nodiscard]] bool type_fixes_length(std::string_view code);

// True when tv4gl reads a dictionary with this code; "WD" is offered by the
// editor but refused by the run time ("Error processing data dictionary").
[[nodiscard]] bool run_time_reads_type(std::string_view code);
inline constexpr const char* kTypeNotReadText =
    "The data type %s cannot be read by tv4gl's OPEN STRUCTURE - please choose another";

// The key segment of a field as the FDL text names it.
struct KeySegment {
  std::string type;   // "string", "bin2", "bin4", "bin8", or "" when none fits
  int32_t length = 0;
};
[[nodiscard]] KeySegment key_segment_type(std::string_view code, int32_t length);

}  // namespace tv::ide
