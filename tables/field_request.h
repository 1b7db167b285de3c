// Field requests and ASK/SET STRUCTURE: reading a structure field into a
// variable (cust(name) in an expression), storing a value into one (the
// assignment), resolving a field by number or by name with a per-site cache,
// finding a structure by a name text, and the option handlers of ASK
// STRUCTURE [FIELD] and SET STRUCTURE. Callers: the interpreter's evaluator
// and assignment (through interp::evaluator_hooks, filled by
// install_field_requests), the ASK and SET STRUCTURE statements.
// Answers are 0 or a run-time error number; struct$error_text() then holds
// the text to raise it with. Thread safety: interpreter thread only.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "tables/field_convert.h"
#include "tables/structure_block.h"

namespace tv::tables {

// The cache of one reference site: the field found for a name string while
// the string (its SID) and the structure's definition stamp are unchanged.
struct FieldCache {
  int64_t sid = 0;        // SID of the name string last looked up, 0 none
  int32_t stamp = 0;      // definition stamp it was valid for
  int32_t index = 0;      // 1-based field found, 0 none
};
static_assert(sizeof(FieldCache) == 16);

// Operation codes of a field request block (stored in pcode -- never renumber).
inline constexpr int kFieldFetchRef = 23, kFieldFetchName = 24, kFieldStoreRef = 25, kFieldStoreName = 26;
inline constexpr int kFieldGetRef = 68, kFieldGetName = 69, kFieldGetNumber = 70;

// The structure identifier's first word (ASK ... ID, SET ... ID).
inline constexpr uint32_t kStructureIdMagic = 2256640;

// struct$field_request: reads the field a request block names into the
// block's result variable; *type_out gets the value's type (1, 2, 3).
// 308, 315, 266, 267, 268, 334, 255, 204, 271 and the conversion's statuses;
// 367 for an operation the block cannot hold.
[[nodiscard]] int struct$field_request(uint8_t* block, int32_t* type_out);
// struct_sort_field_text: the text struct$field_request would give for the
// request block when it is the field's bytes as the record holds them (a
// character field of a record file's current record, read as text): 1 with
// *text; 0 for any other request, the answer then left to the request itself.
// Sets no error text; may fill the block's field cache as the request would.
[[nodiscard]] int struct_sort_field_text(uint8_t* block, std::string* text);
// struct$field_access: stores the value held by the block's result variable
// into the field. 308, 315, 323, 334, 266, 267 and the conversion's statuses.
[[nodiscard]] int struct$field_access(uint8_t* block);

// struct$field_by_index: the 1-based n-th field, 266 BADFIELD outside 1..count.
[[nodiscard]] int struct$field_by_index(StructureBlock* block, int32_t n, FieldDef** out);
// struct$find_field: by name: trailing blanks, tabs, line feeds and NULs cut,
// the text after the first "$" when one occurs before the last character,
// equal bytes or equal after folding a-z. 266 BADFIELD when none matches.
[[nodiscard]] int struct$find_field(StructureBlock* block, std::string_view name, FieldDef** out);
// struct$add_field_by_name: on a MongoDB structure, a name its default
// document (".schema") holds becomes a text field, appended to the fields.
// 0, or 266 BADFIELD when the default document lacks it.
[[nodiscard]] int struct$add_field_by_name(StructureBlock* block, std::string_view name, FieldDef** out);
// struct$resolve_field: an operand value: INTEGER or REAL (rounded) = field
// number, STRING = field name (through the cache when given, sid its SID).
// 266, 255 DYNDTPMISMATCH for another class.
[[nodiscard]] int struct$resolve_field(StructureBlock* block, const LanguageValue& operand, int64_t sid,
                                       FieldDef** out, FieldCache* cache);
// The 1-based number of a field of the block (0 when it is not one of them).
int32_t struct$field_number(const StructureBlock* block, const FieldDef* field);

// struct$lookup_name: the structure a name text names (upper-cased; a
// structure symbol of the program; the hint symbol when its name equals the
// text, case-blind). 0 with the slot and symbol, or 280 NOSUCHSTR.
[[nodiscard]] int struct$lookup_name(std::string_view name, int32_t hint_symref, int* slot_out, int32_t* symref_out);

// The structure identifier of a slot: 8 bytes, kStructureIdMagic and the slot.
std::string struct$encode_id(int slot);
// struct$decode_id: the slot of an identifier; 308 for an empty text, 279
// STRIDCORRUPT for any other text that is not an identifier.
[[nodiscard]] int struct$decode_id(std::string_view id, int* slot_out);

// ASK STRUCTURE, integer options (others 0): 1 fields, 2 keys, 4 record size,
// 5 position in the collected list, 6 extracted count, 7 record count, 8
// position length, 9 engine type, 10 channel number, 11 channel block, 12
// current record number, 19 time-out.
[[nodiscard]] int struct$ask_channel(int32_t* out, int option, int slot);
// ASK STRUCTURE, text options: 0 current position, 3 identifier, 9 engine
// name, 13 capabilities, 14 data file, 17 security text, 18 the record.
[[nodiscard]] int struct$ask_attribute(std::string* out, int slot, int option);
// ASK STRUCTURE FIELD, text options (1 name ... 22 classification).
[[nodiscard]] int struct$ask_field_attribute(std::string* out, int option, int slot, const LanguageValue& field,
                                             int64_t sid, FieldCache* cache);
// ASK STRUCTURE FIELD, integer options (0 number ... 24).
[[nodiscard]] int struct$ask_field_number(int32_t* out, int option, int slot, const LanguageValue& field,
                                          int64_t sid, FieldCache* cache);
// The attribute text of a field ("NUM:2, DATE:YMD, RJ" ..., "NONE").
std::string field$attribute_text(const FieldDef& field);

// struct$format_field: the value of the field read last, formatted with the
// field's print mask (through the PRINT mask hooks), or as a text without one.
// 0, 336 BADFORMAT when the mask cannot show it, 266 when nothing was read.
[[nodiscard]] int struct$format_field(runtime::DESC_S* out);

// Fills interp::evaluator_hooks() field_request and field_access, the ASK
// TABLE hooks and the SET TABLE handler's hook. Called once at start-up.
void install_field_requests();
// The ASK TABLE and SET TABLE hooks (structure_ask_set.cpp); called by
// install_field_requests.
void install_structure_ask_set();

}  // namespace tv::tables
