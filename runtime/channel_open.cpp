// lun$open and lun$read.
#include "runtime/channel_open.h"

#include <cstring>
#include <string>

#include "runtime/filespec.h"
#include "runtime/pool.h"
#include "runtime/safe_mode.h"
#include "runtime/status_codes.h"
#include "runtime/sys_fail.h"

namespace tv::runtime {

std::atomic<int32_t> output_flush_pending{0};

namespace {

int32_t g_open_counter = 0;

std::string_view text_of(const DESC_S* d) {
  if (d == nullptr) return {};
  int32_t n = 0;
  char* p = nullptr;
  str$text(const_cast<DESC_S*>(d), &n, &p);
  if (p == nullptr || n <= 0) return {};
  return {p, static_cast<size_t>(n)};
}

// A NUL-terminated pool-6 copy of text (at most max bytes).
int copy_text(char** slot, int32_t* length, std::string_view text, size_t max = SIZE_MAX) {
  if (text.size() > max) text = text.substr(0, max);
  int st = pool$get(slot, kPoolData, static_cast<int64_t>(text.size()) + 1);
  if (st != 0) return st;
  if (!text.empty()) std::memcpy(*slot, text.data(), text.size());
  (*slot)[text.size()] = '\0';
  if (length != nullptr) *length = static_cast<int32_t>(text.size());
  return 0;
}

}  // namespace

int32_t open_sequence_counter() { return g_open_counter; }

int lun$open(ChannelBlock** block_out, int* lun_record, const DESC_S* spec, const DESC_S* def, int kind,
             int mode, int lock, int open_flags, int open_value, const OpenTexts& texts) {
  if (mode < 0 || mode >= kOpenModes) fail_with_message("lun$open: bad open mode");
  const ChannelHooks& hooks = channel_hooks();
  if (hooks.alloc == nullptr) return tv::status::TOOMANYFILES;
  int lun = -1;
  if (int st = hooks.alloc(&lun); st != 0) return st;
  *lun_record = lun;
  ChannelBlock* b = LunTable[lun];
  *block_out = b;

  const OpenModeRow& row = open_mode_table[mode];
  b->kind = static_cast<uint8_t>(kind);
  b->open_mode = static_cast<uint8_t>(mode);
  b->io_flags = row.io;
  b->state_flags = static_cast<uint8_t>((b->state_flags & kStateRecordHeld) | (row.state & ~0x30));
  b->record_flags = static_cast<uint8_t>((b->record_flags & ~kOrgModeBit) | (row.record & kOrgModeBit));
  if (lock & 1) b->access_flags |= kOptLock;
  if (open_flags & kOpenKeepSharing) b->open_extra |= 1;
  b->open_value = open_value;
  if ((b->state_flags & kStateCreates) && mode != 1) b->access_flags |= kOptLock;
  if (b->open_extra & 1) b->access_flags &= static_cast<uint8_t>(~kOptLock);
  if (open_flags & kOpenUnformatted) b->access_flags |= kOptUnformatted;
  if (open_flags & kOpenNulSafe) b->access_flags |= kOptNulSafe;
  if (open_flags & kOpenOptimize) b->record_flags |= kOrgOptimized;

  std::string_view name = text_of(spec);
  // Every file a channel opens passes the safe environment's path check (the
  // console is no file).
  if (kind != kKindConsole)
    if (int st = safe_mode$check_path(name); st != 0) return st;
  std::string_view def_text = text_of(def);
  b->default_spec_text = def_text.data();
  b->default_spec_length = static_cast<int32_t>(def_text.size());

  if (name.empty()) return tv::status::BADFILENAME;
  std::string work(name);
  if (work[0] == '@') {
    std::string resolved;
    if (int st = filespec$resolve(work, std::string_view(), &resolved, nullptr); st != 0) return st;
    work = resolved;
  }
  if (work.size() > static_cast<size_t>(kMaxFileName)) {
    b->last_status = tv::status::BADFILENAME;
    return tv::status::BADFILENAME;
  }
  logical$expand_path(&work);
  // A file name's "\" separates folders as "/" does (device names such as
  // "data://" and connection texts are left as written).
  if (kind != kKindOdbc && work.find("://") == std::string::npos) folder_slashes(&work);
  if (work.size() > static_cast<size_t>(kMaxFileName)) {
    b->last_status = tv::status::BADFILENAME;
    return tv::status::BADFILENAME;
  }
  if (kind != kKindOdbc && hooks.default_extension != nullptr) {
    char buffer[kNameBufferSize + 16] = {};
    std::memcpy(buffer, work.data(), work.size());
    hooks.default_extension(buffer, def_text.data(), static_cast<int32_t>(def_text.size()));
    work.assign(buffer, ::strnlen(buffer, kNameBufferSize));
  }
  if (int st = copy_text(&b->file_name, &b->name_length, work); st != 0) return st;

  if (int st = copy_text(&b->open_data, &b->open_data_length, text_of(texts.data)); st != 0) return st;
  if (texts.password != nullptr)
    if (int st = copy_text(&b->open_password, &b->open_password_length, text_of(texts.password)); st != 0) return st;
  if (texts.text3 != nullptr)
    if (int st = copy_text(&b->open_text3, &b->open_text3_length, text_of(texts.text3)); st != 0) return st;
  if (texts.text4 != nullptr)
    if (int st = copy_text(&b->open_text4, &b->open_text4_length, text_of(texts.text4), 20); st != 0) return st;
  if (int st = copy_text(&b->open_text5, &b->open_text5_length, text_of(texts.text5)); st != 0) return st;

  b->open_sequence = ++g_open_counter;
  if (int st = pool$get(&b->attribute_block, kPoolData, 13); st != 0) return st;
  std::memset(b->attribute_block, 0, 13);
  return 0;
}

int lun$read(int32_t* length_out, int lun, DESC_S* target) {
  ChannelBlock* b = valid_lun(lun);
  if ((b->io_flags & kIoInput) == 0) return tv::status::NOTINPUT;
  ++b->busy_depth;
  ++b->read_count;
  int32_t room = 0;
  char* buffer = nullptr;
  str$text(target, &room, &buffer);
  b->record_buffer = buffer;
  b->record_length = room;

  int st = 0;
  if (b->kind > kKindMax) fail_with_message("lun$read: unknown channel kind");
  if (b->kind == kKindText && (b->device_flags2 & kDev2Data)) {
    int32_t n = 0;
    char* p = nullptr;
    str$text(&b->data_text, &n, &p);
    if (n > room) n = room;
    if (n > 0) std::memcpy(buffer, p, static_cast<size_t>(n));
    b->record_length = n;
  } else if (b->kind == kKindText2 || b->kind == kKindLayout) {
    st = 0;
  } else if (channel_hooks().read_kind != nullptr) {
    st = channel_hooks().read_kind(b);
  } else {
    st = tv::status::NOTALLOWED;
  }

  if (st == 0) {
    if ((b->state_flags & kStateNoLock) == 0)
      b->state_flags |= kStateRecordHeld;
    else
      b->state_flags &= static_cast<uint8_t>(~kStateRecordHeld);
    if (b->kind != kKindText2 && b->kind != kKindLayout && buffer != nullptr) {
      // The record is in the caller's own buffer: only the length and SID change.
      target->length = b->record_length;
      if (target->capacity > b->record_length) buffer[b->record_length] = '\0';
      desc$new_sid(target);
    }
  } else {
    b->state_flags &= static_cast<uint8_t>(~kStateRecordHeld);
  }
  *length_out = b->record_length;
  b->record_buffer = nullptr;
  if (--b->busy_depth == 0 && b->write_fill > 0) {
    int32_t expected = 0;
    output_flush_pending.compare_exchange_strong(expected, 1);
  }
  return st;
}

}  // namespace tv::runtime
