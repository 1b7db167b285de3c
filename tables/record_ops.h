// The record layer of structures: reading the next record, positioning by a
// record position, the current record and its lock, writing a changed record
// back, ADD ... END ADD, DELETE and UNLOCK. Every operation works on the
// structure block's record buffer and state flags and reaches the data through
// the channel operations of the block's data channel. Answers are 0 or a
// run-time error number; struct$error_text() holds the text to raise it with.
// Callers: the record statement handlers (through interp::record_hooks, filled
// by install_record_statements) and the extract lists (extract_list.h).
// Thread safety: interpreter thread only.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "tables/structure_block.h"

namespace tv::tables {

// struct$read_current: the next record of the data channel into the record
// buffer (after writing back a changed one: 247 on failure); it becomes
// current and locked. 245 at the end of the data.
[[nodiscard]] int struct$read_current(StructureBlock* block);
// struct$write_back: writes a changed current record (unless an ADD is in
// progress) with the channel's update; the update's status.
[[nodiscard]] int struct$write_back(StructureBlock* block);
// struct$position_by_id: writes back, then reads the record at the position
// (an empty text: no current record, _EXTRACTED 0). 354 BADCURRENT for a text
// whose length is not the channel's position length.
[[nodiscard]] int struct$position_by_id(int32_t slot, std::string_view position);
// struct$current_position: the current record's position ("" without one).
[[nodiscard]] int struct$current_position(int32_t slot, std::string* out);
// struct$lock_current: locks the current record (re-reading it when it is
// neither locked nor held); held when hold is 1. 315 NOCURREC without one.
[[nodiscard]] int struct$lock_current(int32_t slot, int hold);
// struct$free_lock: releases the channel's record locks (release after read).
[[nodiscard]] int struct$free_lock(StructureBlock* block);
// struct$unlock: UNLOCK: writes back a changed record, then releases the
// locks (force adds 16384 to the unlock flags and reaches lock-less back ends).
[[nodiscard]] int struct$unlock(int32_t slot, int force, int unlock_flags);
// UNLOCK ALL: struct$unlock(slot, force, 0) on every open slot. 0.
int unlock_all_structures_opt(int force);
// Before every wait: unlocks each slot whose record is locked and not held. 0.
int unlock_all_structures();
// ADD: a zero record becomes current, changed and held.
[[nodiscard]] int struct$begin_add(int32_t slot);
// END ADD: writes the added record (334 NOACCESS when the write level is below
// the security level); record files and MongoDB keep it as the current record.
[[nodiscard]] int struct$end_add(int32_t slot);
// CANCEL ADD: drops the added record.
[[nodiscard]] int struct$cancel_add(int32_t slot);
// DELETE: locks and deletes the current record. 315 without one, 334 when the
// delete level is below the security level; otherwise the channel's answer
// (a failed delete is reported, not hidden).
[[nodiscard]] int struct$delete_record(int32_t slot);

// Fills interp::record_hooks(), the run loop's ADD hook and the structure
// layer's write-back and list hooks. Called once at start-up by tv4gl.
void install_record_statements();

}  // namespace tv::tables
