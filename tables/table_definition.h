// Table definitions: the field table of a structure from its definition file
// (fixed-column records), from an augment file over the back end's own
// description ("aug>name"), or from the back end alone ("NONE"). The external
// data dictionary ("cdd>name") is not available and answers 319.
// Called by struct$open. Thread safety: interpreter thread only.
#pragma once

#include <cstdint>
#include <string_view>

#include "runtime/channel_block.h"
#include "tables/structure_block.h"

namespace tv::tables {

inline constexpr int kDefinitionRecordSize = 1024;

// struct$load_definition: fills the block's field table and definition stamp.
// 0 on success; any other status makes OPEN STRUCTURE fail with 332.
[[nodiscard]] int struct$load_definition(StructureBlock* block);
// The routine that makes the fields of a structure over an ODBC table from the
// table's columns (the ODBC back end installs it; until then such a structure
// opens with 319 NOTALLOWED). It answers 0 or an error.
using OdbcFieldsRoutine = int (*)(StructureBlock* block, runtime::ChannelBlock* channel);
void set_odbc_fields_routine(OdbcFieldsRoutine routine);
// struct$definition_type: 0 a definition file, 1 "cdd>", 2 "aug>"; 330 for
// another word before ">".
[[nodiscard]] int struct$definition_type(int* type_out, const StructureBlock* block);
// struct$parse_definition_record: appends one field from a definition record
// (shorter records read as blank-padded). 0; 332 for an unknown data-type code,
// an unparsable number or a field that would pass the field table's capacity;
// 269 for a data type outside 1..20.
[[nodiscard]] int struct$parse_definition_record(std::string_view record, StructureBlock* block,
                                                 bool same_as_allowed);
// struct$set_value_classes: every field's value class; 269 for a type outside 1..20.
[[nodiscard]] int struct$set_value_classes(StructureBlock* block);
// The value class of a field from its type and attributes (0 for a type
// outside 1..20).
int32_t field$value_class(const FieldDef& field);
// The data-type number of a two-letter code, 0 when unknown.
int field$type_of_code(char c1, char c2);

}  // namespace tv::tables
