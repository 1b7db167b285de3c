// OPEN STRUCTURE and CLOSE of structures: the ".str" structure file, the back
// end chosen by its engine name, the data channel, the definition and the key
// fields. Called by the openstr / closestr instructions (through the hooks the
// interpreter declares, filled by install_structures) and at program end.
// Thread safety: interpreter thread only.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "tables/structure_block.h"

namespace tv::tables {

// The options OPEN STRUCTURE hands over beside the names.
struct StructureOpenOptions {
  bool lock = false;               // LOCK: exclusive data channel
  bool optimize = true;            // unless OPTIMIZE OFF
  bool definition_only = false;    // no data channel after the open
  bool release_after_read = false;
  int size = -1;                   // megabytes; -1 when absent
  const std::string* option_text = nullptr;
};

// struct$open: opens a structure named `structure_name` over the structure
// file NAME (or an ODBC "table in source" NAME), its data in DATAFILE when
// given, with the data channel's access mode (3 input, 4 outin, 1 definition
// only). *slot_out receives the slot. On any failure after the slot was taken
// the slot is closed again. Returns 0 or 345, 304, 331, 330, 332, the channel
// opens' statuses; struct$error_text() then holds the text for the error.
[[nodiscard]] int struct$open(int* slot_out, std::string_view name, std::string_view data_file, int access_mode,
                              std::string_view structure_name, const StructureOpenOptions& options = {});

// struct$read_str_file: reads the structure file NAME into the block.
// 0, 331 BADSTRFILE for an unknown line type or a name too long to keep,
// or the open/read status.
[[nodiscard]] int struct$read_str_file(StructureBlock* block, std::string_view name);
// struct$apply_directory: copies the 64-character name into the 256-byte target
// and puts the structure file's directory prefix in front where the rules ask.
// 0, or 331 BADSTRFILE when prefix and name do not fit the target.
[[nodiscard]] int struct$apply_directory(std::string_view name64, std::string_view prefix,
                                         char (&target)[kFileNameSize]);
// The EngineType of an engine name (case-insensitive; trailing blanks, tabs,
// line feeds and NULs ignored); -1 when it is not in the list.
int struct$engine_type(std::string_view engine_name);
// struct$mark_key_fields: each field's key number from the data channel's key
// table; counts the key fields. 0.
[[nodiscard]] int struct$mark_key_fields(StructureBlock* block);

// struct$close: CLOSE STRUCTURE: writes back a changed record (247 PUTFAILED on
// failure), closes the channel (its error wins), frees the lists and the slot.
// An empty slot closes with 0.
[[nodiscard]] int struct$close(int slot);
// close_all_structures: closes every open structure (program end, CLOSE ALL).
// Answers the status of the last slot closed.
int close_all_structures();

// The text the last failing structure operation left for its error message.
const std::string& struct$error_text();
void struct$set_error_text(std::string_view text);

// Fills the interpreter's structure hooks (OPEN STRUCTURE, CLOSE TABLE, the
// close-all at END and run reset). Called once at start-up by tv4gl.
void install_structures();

}  // namespace tv::tables
