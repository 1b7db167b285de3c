// Record statements over structures: read, position, lock, write back, ADD,
// DELETE and UNLOCK on a structure's record buffer.
#include "tables/record_ops.h"

#include <algorithm>
#include <cstring>

#include "builtins/program_state.h"
#include "runtime/channel_block.h"
#include "runtime/descriptor.h"
#include "runtime/status_codes.h"
#include "tables/channel_link.h"
#include "tables/structure_open.h"

namespace tv::tables {

namespace {

constexpr int kForceUnlock = 16384;  // unlock flag bit 14: FORCE

void set_extracted(int32_t n) { builtins::extract_counters().collected = n; }

bool definition_only(const StructureBlock* b) { return (b->table_flags & kTableDefinitionOnly) != 0; }

void clear(StructureBlock* b, uint8_t bits) { b->state_flags = static_cast<uint8_t>(b->state_flags & ~bits); }

// The MongoDB record state: field states and the kept document text.
void reset_mongo_state(StructureBlock* b) {
  b->extract_flags = static_cast<uint8_t>(b->extract_flags & ~1u);
  if (b->engine_type != kEngineMongo) return;
  for (auto& f : b->fields) {
    f->key_flags = static_cast<uint8_t>(f->key_flags & 0x1F);
    f->connector_flags = static_cast<uint8_t>(f->connector_flags & ~1u);
  }
}

// A failed operation's status with the structure name as its error text.
int with_name(const StructureBlock* b, int st) {
  if (st != 0) struct$set_error_text(b->structure_name);
  return st;
}

int block_of(int32_t slot, StructureBlock** out) {
  struct$set_error_text("");
  return struct$slot(slot, out);
}

runtime::ChannelBlock* channel_of(const StructureBlock* b) {
  if (b->channel < 0) return nullptr;
  return runtime::valid_lun(b->channel);
}

// Rewrites the record buffer over the record size at the current position.
int update_record(StructureBlock* b) {
  runtime::DESC_S d;
  runtime::desc$init_text(&d, b->record_buffer.data(), b->record_size);
  return channel_link::lun$update(b->channel, &d);
}

// Adds the record buffer over the record size without a line end.
int put_record(StructureBlock* b) {
  runtime::ChannelBlock* c = channel_of(b);
  if (c == nullptr) return status::FILENOTOPEN;
  if ((c->io_flags & runtime::kIoOutput) == 0) return status::NOTOUTPUT;
  char* saved = c->write_buffer;
  const int32_t saved_fill = c->write_fill;
  c->write_buffer = b->record_buffer.data();
  c->write_fill = b->record_size;
  const int st = channel_link::lun$put(c);
  c->write_buffer = saved;
  c->write_fill = saved_fill;
  return st;
}

// Reads the channel's next record (or the one at a pending position).
int read_record(StructureBlock* b) {
  runtime::ChannelBlock* c = channel_of(b);
  if (c == nullptr) return status::FILENOTOPEN;
  if ((c->io_flags & runtime::kIoInput) == 0) return status::NOTINPUT;
  b->record_buffer.resize(static_cast<size_t>(std::max(b->record_size, 0)));
  c->record_buffer = b->record_buffer.data();
  c->record_length = b->record_size;
  ++c->read_count;
  const int st = channel_link::lun$read_kind(c);
  c->record_buffer = nullptr;
  if (st == 0) b->current_record_length = std::clamp(c->record_length, 0, b->record_size);
  return st;
}

}  // namespace

int struct$write_back(StructureBlock* b) {
  if (definition_only(b)) {
    b->state_flags |= kStateCurrent;
    clear(b, kStateChanged | kStateLocked | kStateHeld);
    reset_mongo_state(b);
    return 0;
  }
  int st = 0;
  if (b->state_flags & kStateChanged) {
    if (!(b->table_flags & kTableAdding)) st = update_record(b);
    clear(b, kStateChanged);
    reset_mongo_state(b);
    if (b->table_flags & kTableTextFile) b->table_flags |= kTableTextChanges;
  }
  b->table_flags = static_cast<uint8_t>(b->table_flags & ~kTableAdding);
  return st;
}

int struct$read_current(StructureBlock* b) {
  if (definition_only(b)) {
    clear(b, kStateLocked | kStateHeld);
    b->state_flags |= kStateCurrent;
    b->current_record_length = b->record_size;
    return 0;
  }
  if (struct$write_back(b) != 0) return with_name(b, status::PUTFAILED);
  reset_mongo_state(b);
  clear(b, kStateCurrent);
  const int st = read_record(b);
  if (st != 0) return st;
  b->state_flags |= kStateCurrent | kStateLocked;
  clear(b, kStateHeld);
  return 0;
}

int struct$position_by_id(int32_t slot, std::string_view position) {
  StructureBlock* b = nullptr;
  if (int st = block_of(slot, &b); st != 0) return st;
  if (definition_only(b)) {
    b->state_flags |= kStateCurrent;
    set_extracted(1);
    return 0;
  }
  if (int st = struct$write_back(b); st != 0) return with_name(b, st);
  if (position.empty()) {
    clear(b, kStateCurrent);
    set_extracted(0);
    return 0;
  }
  runtime::ChannelBlock* c = channel_of(b);
  if (c == nullptr) return status::FILENOTOPEN;
  if (c->current_address == nullptr || static_cast<size_t>(c->cursize) != position.size())
    return status::BADCURRENT;
  std::memcpy(c->current_address, position.data(), position.size());
  c->record_flags |= runtime::kOrgSeekPending;
  return struct$read_current(b);
}

int struct$current_position(int32_t slot, std::string* out) {
  out->clear();
  StructureBlock* b = nullptr;
  if (int st = block_of(slot, &b); st != 0) return st;
  if (definition_only(b)) {
    b->state_flags |= kStateCurrent;
    return 0;
  }
  if (!(b->state_flags & kStateCurrent)) return 0;
  runtime::ChannelBlock* c = channel_of(b);
  if (c == nullptr || c->current_address == nullptr || c->cursize <= 0) return 0;
  out->assign(reinterpret_cast<const char*>(c->current_address), static_cast<size_t>(c->cursize));
  return 0;
}

int struct$lock_current(int32_t slot, int hold) {
  set_extracted(0);
  StructureBlock* b = nullptr;
  if (int st = block_of(slot, &b); st != 0) return st;
  if (definition_only(b)) {
    clear(b, kStateLocked | kStateHeld);
    b->state_flags |= kStateCurrent;
  } else {
    if (!(b->state_flags & kStateCurrent)) return status::NOCURREC;
    if (!(b->state_flags & (kStateLocked | kStateHeld))) {
      std::string position;
      (void)struct$current_position(slot, &position);
      if (int st = struct$position_by_id(slot, position); st != 0) return st;
    }
    b->state_flags |= hold == 1 ? kStateHeld : kStateLocked;
  }
  set_extracted(1);
  return 0;
}

int struct$free_lock(StructureBlock* b) {
  const int st = b->channel >= 0 ? channel_link::lun$free(b->channel, 0) : 0;
  clear(b, kStateLocked | kStateHeld);
  b->table_flags = static_cast<uint8_t>(b->table_flags & ~kTableTextChanges);
  return st;
}

int struct$unlock(int32_t slot, int force, int unlock_flags) {
  StructureBlock* b = nullptr;
  if (int st = block_of(slot, &b); st != 0) return st;
  if (!definition_only(b) && (b->state_flags & (kStateChanged | kStateGroupChanged))) {
    std::string position;
    if (struct$current_position(slot, &position) != 0) return 0;
    if (int st = struct$write_back(b); st != 0) {
      struct$set_error_text("while an unlock updated a record");
      return st;
    }
    if (b->engine_type != kEngineKdx && !position.empty() && struct$position_by_id(slot, position) != 0) return 0;
  }
  if (force) unlock_flags |= kForceUnlock;
  else if (b->state_flags & kStateNoRecordLocks) return 0;
  if (!definition_only(b) && b->channel >= 0 &&
      ((b->state_flags & (kStateHeld | kStateLocked)) || (b->table_flags & kTableTextChanges) || force))
    (void)channel_link::lun$free(b->channel, unlock_flags);
  clear(b, kStateLocked | kStateHeld);
  b->table_flags = static_cast<uint8_t>(b->table_flags & ~kTableTextChanges);
  return 0;
}

int unlock_all_structures_opt(int force) {
  for (int slot = 1; slot <= kSlotMax; ++slot)
    if (struct$block(slot) != nullptr) (void)struct$unlock(slot, force, 0);
  return 0;
}

int unlock_all_structures() {
  for (int slot = 1; slot <= kSlotMax; ++slot) {
    StructureBlock* b = struct$block(slot);
    if (b == nullptr || (b->state_flags & kStateHeld)) continue;
    if ((b->state_flags & kStateLocked) || (b->table_flags & kTableTextChanges)) (void)struct$unlock(slot, 0, 0);
  }
  return 0;
}

int struct$begin_add(int32_t slot) {
  StructureBlock* b = nullptr;
  if (int st = block_of(slot, &b); st != 0) return st;
  if (int st = struct$write_back(b); st != 0) return with_name(b, st);
  b->record_buffer.assign(static_cast<size_t>(std::max(b->record_size, 0)), '\0');
  b->current_record_length = b->record_size;
  if (b->engine_type == kEngineMongo) {
    // A new document: no field holds a value of the last one read.
    reset_mongo_state(b);
    for (auto& f : b->fields) {
      f->value_buffer.clear();
      f->value_length = 0;
      f->value_buffer_class = f->value_class;
    }
  }
  b->state_flags |= kStateCurrent | kStateChanged | kStateHeld;
  b->table_flags |= kTableAdding;
  return 0;
}

int struct$end_add(int32_t slot) {
  StructureBlock* b = nullptr;
  if (int st = block_of(slot, &b); st != 0) return st;
  b->table_flags = static_cast<uint8_t>(b->table_flags & ~kTableAdding);
  if (definition_only(b)) {
    b->state_flags |= kStateCurrent;
    clear(b, kStateChanged | kStateLocked | kStateHeld);
    reset_mongo_state(b);
    return 0;
  }
  int st = 0;
  if (b->write_level < b->security_level) {
    st = status::NOACCESS;
  } else {
    st = put_record(b);
    clear(b, kStateChanged);
    (void)struct$unlock(slot, 0, 0);
  }
  clear(b, kStateChanged | kStateLocked | kStateHeld | kStateGroupChanged | kStateCurrent);
  b->table_flags = static_cast<uint8_t>(b->table_flags & ~kTableGroupsUsed);
  if (b->table_flags & kTableTextFile) b->table_flags |= kTableTextChanges;
  if (st != 0) return with_name(b, st);
  if (b->engine_type == kEngineMongo || b->engine_type == kEngineKdx) b->state_flags |= kStateCurrent;
  return 0;
}

int struct$cancel_add(int32_t slot) {
  StructureBlock* b = nullptr;
  if (int st = block_of(slot, &b); st != 0) return st;
  clear(b, kStateChanged);
  reset_mongo_state(b);
  clear(b, kStateCurrent | kStateLocked | kStateHeld);
  b->table_flags = static_cast<uint8_t>(b->table_flags & ~kTableAdding);
  if (b->table_flags & kTableGroupsUsed) {
    for (auto& f : b->fields) {
      if (f->repeat_table)
        for (auto& occ : *f->repeat_table)
          if (occ) occ->state = 0;
      f->attributes = static_cast<uint8_t>(f->attributes & ~(kAttrOccurrenceRead | kAttrOccurrenceChanged));
    }
  }
  b->table_flags = static_cast<uint8_t>(b->table_flags & ~kTableGroupsUsed);
  clear(b, kStateGroupChanged);
  return 0;
}

int struct$delete_record(int32_t slot) {
  StructureBlock* b = nullptr;
  if (int st = block_of(slot, &b); st != 0) return st;
  if (definition_only(b)) {
    b->state_flags |= kStateCurrent;
    clear(b, kStateChanged | kStateLocked | kStateHeld);
    reset_mongo_state(b);
    return 0;
  }
  if (b->delete_level < b->security_level) return with_name(b, status::NOACCESS);
  if (!(b->state_flags & kStateCurrent)) return status::NOCURREC;
  if (int st = struct$lock_current(slot, 0); st != 0) return st;
  runtime::DESC_S d;
  runtime::desc$init_text(&d, b->record_buffer.data(), b->record_size);
  const int st = channel_link::lun$delete(b->channel, &d);
  (void)struct$unlock(slot, 0, 0);
  clear(b, kStateChanged);
  reset_mongo_state(b);
  clear(b, kStateCurrent | kStateLocked | kStateHeld);
  return with_name(b, st);
}

}  // namespace tv::tables
