// The handlers of the record and extract statements over structures: CANCEL
// ADD, END ADD, DELETE, LOCK, UNLOCK, EXTRACT and REEXTRACT with the record
// loop, INCLUDE, EXCLUDE, SORT BY, the three END EXTRACT instructions, CANCEL
// EXTRACT and FOR EACH over a table. Each picks the structure's slot from the
// table symbol (the symbol's slot field), calls the structure layer through
// record_hooks() (filled by tables/ at start-up) and steers the instruction
// flow by its answer; a null hook raises 270. Interpreter thread only.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "compiler/pcode.h"
#include "numeric/real.h"

namespace tv::interp {

// One key value of an EXTRACT or a SORT key: class 1 INTEGER, 2 REAL, 3 STRING.
struct KeyValue {
  int cls = 0;
  int32_t integer = 0;
  numeric::REAL real{};
  std::string text;
};

// What the EXTRACT instruction hands the structure layer.
struct ExtractRequest {
  bool reextract = false;
  int32_t size = 0;                 // CACHESIZE clamped to 0..2000 (megabytes)
  bool keep_collected = false;      // APPEND
  std::string query;                // EXPRESSION text
  std::string field_list;           // FIELDS text
  std::string set_text;             // SET text
  int32_t linked_slot = 0;          // USING structure's slot, 0 none
  int key_kind = 0;                 // 0 no key, 1 KEY, 99 PARTIAL
  std::string key_field;            // the FIELD operand's text or the KEY's name
  int32_t field_reference = -1;     // the FIELD operand's value reference (-1 a key name)
  bool equality = false;            // an exact KEY (no TO)
  KeyValue key, range_end;
};

// Filled by the structure layer; every entry answers 0 or a run-time error
// number and leaves its error text for error_text().
struct RecordHooks {
  int (*cancel_add)(int32_t slot) = nullptr;
  int (*end_add)(int32_t slot) = nullptr;
  int (*delete_record)(int32_t slot) = nullptr;
  int (*lock_current)(int32_t slot, int hold) = nullptr;
  int (*unlock)(int32_t slot, int force, int flags) = nullptr;
  int (*unlock_all)(int force) = nullptr;
  int (*extract_start)(int32_t slot, const ExtractRequest& request) = nullptr;
  int (*extract_next)(int32_t slot) = nullptr;
  int (*extract_sort_by)(int32_t slot, bool ascending, const KeyValue& key) = nullptr;
  // SORT BY a plain field: the text the field request `block` would give,
  // read straight from its structure's record into `text` when that text is
  // the field's bytes as the record holds them (a character field, read the
  // plain way). 1 with the text; 0 when it declines: then the request runs as
  // usual (and reports whatever error it meets). Sets no error text.
  int (*sort_field_text)(uint8_t* block, std::string* text) = nullptr;
  int (*extract_collect)(int32_t slot) = nullptr;
  int (*extract_end)(int32_t slot) = nullptr;
  int (*reset_access)(int32_t slot) = nullptr;
  int (*for_each_begin)(int32_t slot) = nullptr;
  int (*for_each_next)(int32_t slot) = nullptr;
  // The error text of the last failing operation ("" for the status's own).
  std::string_view (*error_text)() = nullptr;
};
RecordHooks& record_hooks();

// The structure slot a table symbol holds (its slot field; 0 when not open).
int32_t structure_slot(int32_t table_reference);

void pcode$for_each_start();  // 110
void pcode$for_each_test();   // 111
void pcode$cancel_add();      // 114
void pcode$end_add();         // 116
void pcode$delete_record();   // 117
void pcode$lock_record();     // 118
void unlockstr();             // 119
void pcode$extract();         // 122
void pcode$cancel_extract();  // 124
void pcode$reextract();       // 125
void pcode$include();         // 127
void pcode$exclude();         // 128
void pcode$sort_key();        // 129
// The expression instruction `expr` followed by the SORT instruction `sort`
// of a field key: when the expression is that field's request alone and the
// structure layer reads its text straight from the record, the key goes to
// the extract at once, as the two instructions would have put it; true then
// (neither instruction is run). False leaves both to run as usual.
bool sort_key_at_once(compiler::PCODE_INSTR* expr, compiler::PCODE_INSTR* sort);
void pcode$collect();         // 131
void pcode$next_record();     // 150
void pcode$extract_start();   // 194
void pcode$block_jump();      // 115, 123 (target at +52); 126 (target at +56)

}  // namespace tv::interp
