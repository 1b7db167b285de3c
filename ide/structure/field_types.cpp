// The data type table and its rules.
#include "ide/structure/field_types.h"

#include "ide/structure/structure_file.h"
#include "tables/field_convert.h"

namespace tv::ide {

namespace {

constexpr FieldDataType kTypes[] = {
    {"CH", "CH..Character", TypeClass::kText, false},
    {"FL", "FL..Floating point", TypeClass::kBinary, true},
    {"IN", "IN..Integer (signed)", TypeClass::kBinary, true},
    {"IU", "IU..Integer (unsigned)", TypeClass::kBinary, true},
    {"DS", "DS..Date stamp", TypeClass::kStamp, true},
    {"WD", "WD..Windows timestamp", TypeClass::kStamp, true},
    {"C3", "C3..Packed decimal", TypeClass::kText, true},
    {"ZN", "ZN..Zoned numeric", TypeClass::kText, true},
    {"EB", "EB..EBCDIC", TypeClass::kText, false},
    {"ZE", "ZE..Zoned EBCDIC", TypeClass::kText, false},
    {"RO", "RO..Right overpunch", TypeClass::kText, true},
    {"RS", "RS..Right sign separate", TypeClass::kText, false},
    {"AC", "AC..ASCII counted string", TypeClass::kText, false},
    {"AP", "AP..Pointer to ASCII counted", TypeClass::kText, false},
    {"QS", "QS..Quadword (signed)", TypeClass::kBinary, true},
    {"GF", "GF..G-Float", TypeClass::kBinary, true},
    {"PF", "PF..Packed-Float", TypeClass::kText, false},
    {"PZ", "PZ..Packed-zipcode", TypeClass::kText, false},
    {"UN", "UN..Untyped", TypeClass::kText, false},
};

}  // namespace

std::span<const FieldDataType> field_data_types() { return kTypes; }

const FieldDataType* find_data_type(std::string_view code) {
  for (const FieldDataType& t : kTypes)
    if (equal_ignoring_case(code, t.code)) return &t;
  return nullptr;
}

const FieldDataType* data_type_of_text(std::string_view text) {
  return text.size() < 2 ? nullptr : find_data_type(text.substr(0, 2));
}

const char* length_problem(std::string_view code, int32_t length) {
  if (length == 0) return nullptr;
  const std::string c = upper_ascii(code);
  if (c == "FL" && length != 4 && length != 8) return "Length for this data type must be either 4 or 8";
  if ((c == "IN" || c == "IU") && length != 2 && length != 4) return "Length for this data type must be either 2 or 4";
  if (c == "DS" && length != 8) return "Length for this data type must be 8";
  return nullptr;
}

bool type_fixes_length(std::string_view code) {
  const std::string c = upper_ascii(code);
  return c == "QS" || c == "GF" || c == "DS";
}

bool run_time_reads_type(std::string_view code) {
  // The run time's own list of codes (tables/field_convert.h), pairs up to "*".
  if (code.size() != 2) return false;
  const std::string c = upper_ascii(code);
  const std::string_view codes = tables::kFieldTypeCodes;
  for (size_t i = 0; i + 1 < codes.size() && codes[i] != '*'; i += 2)
    if (codes.substr(i, 2) == c) return true;
  return false;
}

KeySegment key_segment_type(std::string_view code, int32_t length) {
  const FieldDataType* t = find_data_type(code);
  if (t == nullptr) return {};
  if (t->type_class == TypeClass::kText) return {"string", length};
  if (t->type_class == TypeClass::kBinary) {
    if (length == 1 || length == 2) return {"bin2", 2};
    if (length == 3 || length == 4) return {"bin4", 4};
  }
  if (length == 8) return {"bin8", 8};
  return {};
}

}  // namespace tv::ide
