// Structures: the structure block, its field definitions and the process-wide
// slot table of 1,000 references (slot 0 and 999 never used). OPEN STRUCTURE
// fills a slot (structure_open.h); the record statements, field requests and
// ASK/SET STRUCTURE find the block by the slot number kept in the structure's
// symbol (the symbol's 16-bit dimension field).
// Thread safety: interpreter thread only; the slot table is not locked.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/channel_block.h"

namespace tv::tables {

inline constexpr int kSlotCount = 1000;
inline constexpr int kSlotMax = 998;           // slots 1..998 hold open structures
inline constexpr int kMaxFields = 8193;        // capacity of a block's field table
inline constexpr int kNameTextSize = 8193;     // the OPEN's NAME text, at most 8,192 characters
inline constexpr int kFileNameSize = 256;      // definition and data names, NUL-terminated
inline constexpr int kEngineNameSize = 10;
inline constexpr int kMaxOccurrences = 99;

// EngineType: the back end, also the data channel's kind.
enum EngineType : uint8_t {
  kEngineZero = 0,
  kEngineRms = 1,       // text file
  kEngineUser11 = 2,
  kEngineFastFile = 3,
  kEngineMongo = 4,
  kEngineCsv = 5,
  kEngineIngres = 6,
  kEngineRdb = 7,
  kEngineDbase3 = 8,
  kEngineDbms = 9,
  kEngineAdabas = 10,
  kEngineOracle = 11,
  kEngineKdx = 12,      // record file
  kEngineOdbc = 13,
};

// StructureBlock::state_flags.
enum : uint8_t {
  kStateCurrent = 1 << 0,         // a current record is in the record buffer
  kStateChanged = 1 << 1,         // the current record must be written back
  kStateLocked = 1 << 2,          // the current record is locked
  kStateHeld = 1 << 3,            // held (ADD, LOCK): automatic unlocking leaves it
  kStateLockOption = 1 << 4,      // LOCK of the OPEN
  kStateReextract = 1 << 5,       // the running EXTRACT steps through the previous one
  kStateNoRecordLocks = 1 << 6,   // kinds 4, 7, 11, 13
  kStateGroupChanged = 1 << 7,    // a repeating-group field was changed
};
// StructureBlock::table_flags.
enum : uint8_t {
  kTableGroupsUsed = 1 << 0,        // per-occurrence buffers hold data
  kTableKind10 = 1 << 1,
  kTableDefinitionOnly = 1 << 2,    // no data channel; the record lives in the buffer
  kTableTextFile = 1 << 3,          // kind 1
  kTableTextChanges = 1 << 4,       // a text-file table holds changes
  kTableKeyedPositioning = 1 << 5,
  kTableReleaseAfterRead = 1 << 6,
  kTableAdding = 1 << 7,            // ADD in progress: END ADD writes
};
// FieldDef::attributes.
enum : uint8_t {
  kAttrNum = 1 << 0,
  kAttrDate = 1 << 1,
  kAttrRj = 1 << 2,
  kAttrZf = 1 << 3,
  kAttrZs = 1 << 4,
  kAttrUc = 1 << 5,
  kAttrOccurrenceRead = 1 << 6,
  kAttrOccurrenceChanged = 1 << 7,
};
// FieldDef::key_flags.
enum : uint8_t {
  kKeyFlagStoredClear = 1 << 1,   // cleared when the field is stored
  kKeyFlagDefinition = 1 << 2,    // column 66 of the definition record (kept, not read)
  kKeyFlagFromChannel = 1 << 3,   // flag bit 0 of the channel's key entry
  kKeyFlagIsKey = 1 << 4,
  kKeyFlagStored = 1 << 5,        // set when the field is stored
};
// Value classes of fields.
enum : int32_t { kClassInteger = 1, kClassReal = 2, kClassString = 3 };

// One occurrence of a repeating field, made on first use.
struct OccurrenceEntry {
  uint8_t state = 0;              // bit 0 fetched, bit 1 changed
  std::vector<char> data;         // the occurrence's bytes
};
using RepeatTable = std::array<std::unique_ptr<OccurrenceEntry>, kMaxOccurrences>;

// One field of a structure, in definition order.
struct FieldDef {
  char name[254] = {};             // upper case, NUL-terminated, at most 253 characters
  uint8_t name_length = 0;
  uint8_t data_type = 0;           // 1..20
  int32_t position = 0;            // 0-based offset in the record
  int32_t length = 0;              // bytes
  uint8_t scale = 0;               // digits after the point, 0..99
  uint8_t date_order = 1;          // 1 YMD, 2 MDY, 3 DMY, 4 D-Y, 5 M-Y
  uint8_t read_level = 0;          // character code
  uint8_t write_level = 0;         // character code
  uint8_t attributes = 0;          // kAttr*
  char prompt[64] = {};            // up to 30 characters
  char description[64] = {};       // up to 30 characters
  char heading[30] = {};
  char print_mask[30] = {};
  char screen_mask[40] = {};
  char help[70] = {};
  int32_t key_number = 0;          // key whose first segment is this field; -1 none; 0 not looked up
  int32_t value_class = 0;         // kClass*
  int32_t text_lengths[6] = {};    // prompt, description, heading, print mask, screen mask, help
  std::unique_ptr<RepeatTable> repeat_table;  // made on first use
  int32_t occurrences = 0;         // 0 = not repeating
  int32_t occurrence_spare = 0;
  int32_t same_as_index = -1;      // field this one was copied from, -1 none
  int32_t full_time_flag = 0;      // the definition's character, 0 when blank
  char validation_rules[100] = {};
  int32_t validation_rules_length = 0;
  char application[15] = {};
  int32_t application_length = 0;
  char classification[32] = {};
  int32_t classification_length = 0;
  std::string print_mask_text;     // the print mask as a string
  std::vector<char> value_buffer;  // MongoDB and kind 5: the current value
  int32_t value_length = 0;
  int32_t value_buffer_class = 0;  // 1 integer, 2 REAL, 3 text, else a data-type code
  uint8_t key_flags = 0;           // kKeyFlag*
  uint8_t connector_flags = 0;     // bit 0 connector state, bit 1 added at run time by name

  std::string_view view() const { return {name, name_length}; }
};

// One open structure. Owned by its slot; made by struct$alloc_slot.
struct StructureBlock {
  int32_t channel = -1;                   // LUN of the data channel, -1 when none
  void* collected_list = nullptr;         // extract collection (owned by the extract layer)
  void* active_list = nullptr;            // collection the running EXTRACT/FOR EACH steps through
  std::vector<uint8_t> sort_specification;
  char name_text[kNameTextSize] = {};     // the OPEN's NAME
  std::vector<char> entry_buffer;         // build area of one extract entry
  int32_t record_size = 0;                // the channel's record size (its margin)
  std::vector<char> record_buffer;        // record image of record_size bytes
  int32_t extracted_count = 0;
  int32_t access_mode = 0;                // the data channel's open mode; 3 is read-only
  uint8_t state_flags = 0;                // kState*
  char format_version[2] = {};            // "STR" line columns 3-4
  int32_t key_field_count = 0;
  int32_t format_byte = 0;                // "STR" column 5 (kept)
  int32_t security_level = 0;             // "STR" column 6, character code
  char definition_name[kFileNameSize] = {};
  int32_t definition_levels[4] = {};      // "DEF" columns 77-80 (kept)
  char data_name[kFileNameSize] = {};
  char engine_name[kEngineNameSize] = {}; // "DAT" columns 67-76
  int32_t read_level = 0, update_level = 0, write_level = 0, delete_level = 0;  // character codes
  uint8_t engine_type = 0;                // EngineType
  int32_t current_record_length = 0;      // bytes of the record last read
  std::string structure_name;             // the symbol's name
  int32_t definition_stamp = 0;           // open id the definition was loaded from
  uint8_t table_flags = 0;                // kTable*
  uint8_t extract_flags = 0;
  int32_t control_value = 0;              // SET STRUCTURE option 9 (time-out)
  std::string query_text;                 // ODBC/MongoDB condition
  std::string field_list_text;            // blanks and tabs removed, lower case
  std::string key_text;
  runtime::ChannelBlock* channel_link = nullptr;  // the data channel's block
  std::string option_text;                // SET STRUCTURE option 7
  StructureBlock* linked_structure = nullptr;
  void* connector_fields = nullptr;       // MongoDB field list
  int32_t connector_field_count = 0;
  std::string json_text;                  // current record as JSON (MongoDB) or text (kind 5)
  int32_t open_size = 0;                  // megabytes, 0..2000
  int32_t extract_size = 0;               // megabytes, 0..2000
  std::vector<std::unique_ptr<FieldDef>> fields;  // at most kMaxFields

  int32_t field_count() const { return static_cast<int32_t>(fields.size()); }
};

// struct$alloc_slot: the first empty slot from 1 up gets a fresh block
// (channel -1). 0, or 304 TOOMANYFILES when slots 1..998 are all taken.
[[nodiscard]] int struct$alloc_slot(int* slot_out);
// struct$name_in_use: 345 ALREADYOPEN when an open structure has this name
// (length and bytes, case-sensitive), else 0.
[[nodiscard]] int struct$name_in_use(std::string_view name);
// struct$slot: the block of a slot: 0, 308 FILENOTOPEN for an empty slot (or
// slot 0), 367 BUGCHECK for a slot outside 0..998.
[[nodiscard]] int struct$slot(int slot, StructureBlock** block_out);
// The block of a slot, or null (empty, 0, or out of range).
StructureBlock* struct$block(int slot);
// struct$free_slot: releases the block and everything it owns; the slot
// becomes empty. An empty slot does nothing.
void struct$free_slot(int slot);
// The slot of a structure symbol (the value OPEN STRUCTURE stored; 0 when the
// structure is not open). symref is the symbol's reference.
int struct$slot_of_symbol(int32_t symref);
// The number of open structures (tests).
int struct$open_count();

// What the structure layer needs of the record and extract code beside it.
// Set by those modules' install functions; unset entries are skipped.
struct StructureHooks {
  // struct$write_back: writes a changed current record; 0 or a status.
  int (*write_back)(StructureBlock* block) = nullptr;
  // Frees the block's collected and active lists.
  void (*free_lists)(StructureBlock* block) = nullptr;
};
StructureHooks& structure_hooks();

}  // namespace tv::tables
