// Field data types and field conversion: how a field's bytes in a record image
// hold a value (binary integers, floats, text, zoned and packed decimal, EBCDIC,
// counted text, dates, postal codes), the value class each type gives the
// language, and the conversions record bytes -> value (field$to_value) and
// value -> record bytes (field$from_value). Callers: the field requests and
// ASK/SET STRUCTURE (field_request.h), the keyed positioning of the record
// statements.
// Thread safety: the field value register is process-wide and belongs to the
// interpreter thread; a conversion and the use of its result are not
// interleaved with another conversion.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "numeric/real.h"
#include "runtime/descriptor.h"
#include "tables/structure_block.h"

namespace tv::tables {

// Data-type numbers: the 1-based position of the two-letter code in
// kFieldTypeCodes (stored in definitions -- never renumber). 19 has no code and
// reads like DS (a file time); 20 has no code and is unsupported.
enum FieldType : uint8_t {
  kTypeIN = 1,   // signed binary integer, little-endian, 1..4 bytes
  kTypeFL = 2,   // IEEE float, 8 or 4 bytes, little-endian
  kTypeCH = 3,   // text, blank-padded; a NUL ends it early
  kTypeIU = 4,   // unsigned binary integer, little-endian, 1..4 bytes
  kTypeDS = 5,   // date, form by length
  kTypeZN = 6,   // zoned digits, "p".."y" in the last digit for negative
  kTypeC3 = 7,   // packed decimal
  kTypeEB = 8,   // EBCDIC text
  kTypeZE = 9,   // EBCDIC zoned decimal, overpunched last digit
  kTypeUN = 10,  // raw bytes
  kTypeRO = 11,  // ASCII digits, overpunched last digit
  kTypeAC = 12,  // counted text: 16-bit count, text from byte 2
  kTypeAP = 13,  // 4-byte 1-based position of a counted text in the record
  kTypeQS = 14,  // signed 64-bit integer
  kTypeRS = 15,  // digits with a trailing sign byte
  kTypeGF = 16,  // 8-byte float of another format (not converted: 269)
  kTypePF = 17,  // big-endian two's complement integer, any length
  kTypePZ = 18,  // postal code, 5 bytes
  kTypeFileDate = 19,
  kTypeUnsupported = 20,
};

inline constexpr std::string_view kFieldTypeCodes = "INFLCHIUDSZNC3EBZEUNROACAPQSRSGFPFPZ*";

// The two-letter code of a type, "" for 19, 20 and numbers outside 1..20
// (the code's number and a field's value class: table_definition.h).
[[nodiscard]] std::string_view field$type_code(int type);

// The field value register: the result of the last conversion.
struct FieldValue {
  const FieldDef* field = nullptr;  // field converted
  int32_t value_class = 0;          // kClass*, 0 when it holds nothing
  int32_t integer = 0;
  numeric::REAL real{0, 0};
  std::string text;
  bool from_buffer = false;         // taken from a back-end field buffer
};
FieldValue& field$register();

// field$to_value: converts a field of a record image into the register.
// occurrence (1-based, 0 none) moves the field by (occurrence - 1) x length;
// mode 1 leaves a NUM string field of scale 0 a string. block may be null (a
// plain record image); MongoDB and kind 5 structures take the field's value
// buffer. Returns 0, 269 UNSUPDATA, 271 CVTERROR, 262 ILLARGDATE$; on failure
// the register holds nothing and *error_text (when given) the detail.
// REQUIRES: record holds record_length bytes (record may be null when 0).
[[nodiscard]] int field$to_value(const StructureBlock* block, int32_t record_length, const char* record,
                                 const FieldDef& field, int32_t occurrence, int mode,
                                 std::string* error_text = nullptr);

// field$to_class: converts the register's value to class 1, 2 or 3 (0 keeps
// it). 0, or 271 CVTERROR for a text that is not a number (or a REAL beyond
// the INTEGER range).
[[nodiscard]] int field$to_class(int32_t value_class);

// field$get_result: stores the register's value into a dynamic value (the
// storage of a dynamic variable or temporary) with the register's class.
// 0, 266 BADFIELD when the register holds nothing, or the string store's status.
[[nodiscard]] int field$get_result(runtime::DESC_S* target);

// A language value to be written into a field.
struct LanguageValue {
  int32_t value_class = kClassString;  // kClass*
  int32_t integer = 0;
  numeric::REAL real{0, 0};
  std::string_view text;
};

// field$from_value: writes a value into the field's bytes (field.length bytes
// at field_bytes). Returns 0, 269 UNSUPDATA, 271 CVTERROR, 217 STROVF, 263
// ILLDATEFORMAT; *error_text (when given) receives the offending text. A failed
// write leaves the bytes as they were.
[[nodiscard]] int field$from_value(char* field_bytes, const FieldDef& field, const LanguageValue& value,
                                   std::string* error_text = nullptr);

}  // namespace tv::tables
