// OPEN STRUCTURE, CLOSE of one structure and of all, and the key fields.
#include "tables/structure_open.h"

#include <strings.h>

#include <algorithm>
#include <cstring>

#include "interp/status_table.h"
#include "runtime/channel_block.h"
#include "runtime/status_codes.h"
#include "tables/channel_link.h"
#include "tables/internal.h"
#include "tables/mongo_hooks.h"
#include "tables/table_definition.h"

namespace tv::tables {

namespace {

constexpr int kSizeMax = 2000;   // megabytes

std::string g_error_text;

// One entry of a record-file channel's key table (channels' kind 12).
struct KeyEntry {
  int32_t position;
  int32_t length;
  int32_t number;
  int32_t flags;     // bit 0: the key may not change
};

// Closes a slot whose open failed part-way; the open's status is kept.
int fail_open(int slot, int st) {
  (void)struct$close(slot);
  return st;
}

}  // namespace

const std::string& struct$error_text() { return g_error_text; }
void struct$set_error_text(std::string_view text) { g_error_text.assign(text); }

int struct$open(int* slot_out, std::string_view name, std::string_view data_file, int access_mode,
                std::string_view structure_name, const StructureOpenOptions& options) {
  g_error_text.clear();
  *slot_out = 0;
  if (int st = struct$name_in_use(structure_name); st != 0) {
    g_error_text.assign(structure_name);
    return st;
  }
  int slot = 0;
  if (int st = struct$alloc_slot(&slot); st != 0) return st;
  StructureBlock* block = struct$block(slot);
  block->structure_name.assign(structure_name);
  block->access_mode = access_mode;
  if (options.lock) block->state_flags |= kStateLockOption;
  if (options.definition_only) block->table_flags |= kTableDefinitionOnly;
  if (options.release_after_read) block->table_flags |= kTableReleaseAfterRead;
  block->open_size = options.size < 0 ? 0 : std::min(options.size, kSizeMax);
  g_error_text.assign(name);

  if (int st = struct$read_str_file(block, name); st != 0) return fail_open(slot, st);
  const int engine = struct$engine_type(std::string_view(block->engine_name, kEngineNameSize));
  if (engine < 0) return fail_open(slot, status::BADDBMS);
  block->engine_type = static_cast<uint8_t>(engine);

  const std::string_view data =
      !data_file.empty() ? data_file
                         : trim_trailing(std::string_view(block->data_name, strnlen(block->data_name, kFileNameSize)));
  g_error_text.assign(engine == kEngineOdbc ? std::string(odbc_name_shown(data))
                     : engine == kEngineMongo ? mongo_name_shown(data)
                                              : std::string(data));
  const std::string empty;
  const std::string& option_text = options.option_text ? *options.option_text : empty;
  int st = channel_link::lun$open_internal(&block->channel, data, "", engine, access_mode,
                                       (block->state_flags & kStateLockOption) ? 1 : 0,
                                       options.optimize ? runtime::kOpenOptimize : 0, block->open_size, option_text);
  if (st != 0) return fail_open(slot, st);
  runtime::ChannelBlock* cb = runtime::valid_lun(block->channel);
  cb->structure = block;
  cb->structure_slot = slot;
  block->channel_link = cb;
  if (engine == kEngineOdbc && !data_file.empty()) {
    const size_t keep = odbc_name_shown(std::string_view(block->data_name, strnlen(block->data_name, kFileNameSize))).size();
    ::explicit_bzero(block->data_name + keep, sizeof block->data_name - keep);
  } else if (engine == kEngineOdbc) {
    // The channel keeps its name without any user and password; so do the
    // structure's data name and NAME text (the status dump shows them).
    const std::string shown(cb->file_name ? cb->file_name : "", cb->file_name ? static_cast<size_t>(cb->name_length) : 0);
    ::explicit_bzero(block->data_name, sizeof block->data_name);
    std::memcpy(block->data_name, shown.data(), std::min(shown.size(), sizeof block->data_name - 1));
  }
  if (engine == kEngineMongo) {
    // The structure's data name keeps no password of the URI either.
    const std::string shown = mongo_name_shown(std::string_view(block->data_name, strnlen(block->data_name, kFileNameSize)));
    ::explicit_bzero(block->data_name, sizeof block->data_name);
    std::memcpy(block->data_name, shown.data(), std::min(shown.size(), sizeof block->data_name - 1));
  }
  switch (engine) {
    case kEngineRms: block->table_flags |= kTableTextFile; break;
    case kEngineMongo:
    case kEngineRdb:
    case kEngineOracle:
    case kEngineOdbc: block->state_flags |= kStateNoRecordLocks; break;
    case kEngineAdabas: block->table_flags |= kTableKind10; break;
    default: break;
  }

  g_error_text.assign(block->definition_name, strnlen(block->definition_name, kFileNameSize));
  if (const int st = struct$load_definition(block); st != 0) {
    // The text's two codes: why the definition failed, and the OS error of
    // a definition file that could not be read.
    const bool os = st == status::FILEERROR || st == status::FILENOTFOUND || st == status::NOACCESS_OS;
    interp::status$remember_codes(status::BADDEFFILE, static_cast<uint32_t>(st),
                                  os ? static_cast<uint32_t>(interp::remembered_os_error()) : 0);
    return fail_open(slot, status::BADDEFFILE);
  }

  // The channel's margin is the record size of the table back ends. A text
  // file's margin is its line width (a megabyte), so a text-file table's
  // record is as long as its fields reach instead.
  block->record_size = std::max(cb->margin, 0);
  if (engine == kEngineRms || engine == kEngineUser11) {
    int32_t extent = 1;
    for (const auto& field : block->fields) extent = std::max(extent, field->position + field->length);
    block->record_size = std::min(extent, block->record_size);
  }
  block->record_buffer.assign(static_cast<size_t>(block->record_size), ' ');
  if (st = struct$mark_key_fields(block); st != 0) return fail_open(slot, st);
  if (st = channel_link::lun$prepare_statements(block->channel); st != 0) return fail_open(slot, st);

  if (block->table_flags & kTableDefinitionOnly) {
    (void)channel_link::lun$close(&block->channel, false);
    block->channel = -1;
    block->channel_link = nullptr;
    block->current_record_length = block->record_size;
    block->state_flags = static_cast<uint8_t>((block->state_flags | kStateCurrent) &
                                              ~(kStateChanged | kStateLocked | kStateHeld));
  }
  g_error_text.clear();
  *slot_out = slot;
  return 0;
}

int struct$mark_key_fields(StructureBlock* block) {
  if (block->engine_type == kEngineMongo) {
    if (int st = struct$set_value_classes(block); st != 0) return st;
    for (auto& field : block->fields) field->value_buffer_class = field->value_class;
    if (mongo_hooks().open_structure == nullptr || block->channel_link == nullptr) return 0;
    return mongo_hooks().open_structure(block, block->channel_link);
  }
  const runtime::ChannelBlock* cb = block->channel_link;
  const auto* keys = cb ? static_cast<const KeyEntry*>(cb->key_table) : nullptr;
  const int key_count = (cb && keys) ? std::max<int>(cb->keys, 0) : 0;
  block->key_field_count = 0;
  for (auto& field : block->fields) {
    if (field->key_number == 0) {
      field->key_number = -1;
      for (int k = 0; k < key_count; ++k) {
        if (keys[k].position != field->position || keys[k].length != field->length) continue;
        field->key_number = keys[k].number;
        field->key_flags |= kKeyFlagIsKey;
        if (keys[k].flags & 1) field->key_flags |= kKeyFlagFromChannel;
        break;
      }
    }
    if (field->key_number >= 0) ++block->key_field_count;
  }
  return 0;
}

int struct$close(int slot) {
  StructureBlock* block = struct$block(slot);
  if (block == nullptr) return 0;
  int st = 0;
  if ((block->state_flags & kStateChanged) && structure_hooks().write_back) {
    if (structure_hooks().write_back(block) != 0) {
      st = status::PUTFAILED;
      g_error_text = block->structure_name;
    }
  }
  if (block->channel >= 0) {
    if (block->channel_link) {
      block->channel_link->structure = nullptr;
      block->channel_link->structure_slot = 0;
    }
    const int close_st = channel_link::lun$close(&block->channel, false);
    if (close_st != 0) st = close_st;
  }
  if (structure_hooks().free_lists) structure_hooks().free_lists(block);
  struct$free_slot(slot);
  return st;
}

int close_all_structures() {
  int last = 0;
  for (int slot = 0; slot <= kSlotMax; ++slot) {
    StructureBlock* block = struct$block(slot);
    if (block == nullptr) continue;
    if ((block->state_flags & kStateChanged) && structure_hooks().write_back &&
        structure_hooks().write_back(block) != 0)
      g_error_text = block->structure_name;
    last = 0;
    if (block->channel >= 0) {
      if (block->channel_link) block->channel_link->structure = nullptr;
      last = channel_link::lun$close(&block->channel, false);
    }
    if (structure_hooks().free_lists) structure_hooks().free_lists(block);
    struct$free_slot(slot);
  }
  return last;
}

}  // namespace tv::tables
