// Fast files: the slot-level operations on the file and the kind-3 channel
// routines above them. Damage (a bad header, an end marker inside the
// capacity, a missing end marker, a slot past the file's end) and failed reads
// and writes come back as errors (324 through map_os_error) and never end the
// process. Header lock protocol:
//  (1) An add holds an exclusive lock on the header's bytes while it refreshes
//      the capacity from the header, chooses its slot, writes it and (when the
//      file grows) extends the file and rewrites the header.
//  (2) A header rewrite holds the same lock between its read and its write.
#include "channels/fast_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "channels/channel_ops.h"
#include "platform/file.h"
#include "platform/process.h"
#include "runtime/channel_open.h"
#include "runtime/filespec.h"
#include "runtime/pool.h"
#include "runtime/status_codes.h"

namespace tv::channels {

namespace {

constexpr int kPoolFast = runtime::kPoolData;  // pool 6
constexpr int32_t kNameLimit = 8199;

uint32_t get_u32le(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }
void put_u32le(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
  p[2] = static_cast<uint8_t>(v >> 16);
  p[3] = static_cast<uint8_t>(v >> 24);
}

uint32_t slot_size_for(uint32_t record_size) { return ((record_size + 10) / 8) * 8; }

uint64_t slot_offset(const FastFile* f, uint32_t n) {
  return f->header_size + uint64_t{n - 1} * f->slot_size;
}

// Holds the header lock for a scope, invariant (1)/(2).
class HeaderLock {
 public:
  explicit HeaderLock(int fd) : fd_(fd) { error_ = platform::file_lock(fd_, 0, kFastHeaderSize, true, true); }
  ~HeaderLock() {
    if (error_ == 0) (void)platform::file_unlock(fd_, 0, kFastHeaderSize);
  }
  int error() const { return error_; }

 private:
  int fd_;
  int error_;
};

int read_header_bytes(int fd, uint8_t* h) {
  size_t done = 0;
  if (int e = platform::file_pread(fd, h, kFastHeaderSize, 0, &done); e != 0) return e;
  return done == kFastHeaderSize ? 0 : EIO;
}

// Builds one slot image with a state and (optionally) record bytes.
void fill_slot(uint8_t* slot, uint32_t slot_size, char state, const uint8_t* record, uint32_t record_size) {
  std::memset(slot, 0, slot_size);
  slot[1] = static_cast<uint8_t>(state);
  if (record != nullptr) std::memcpy(slot + 2, record, record_size);
}

// Writes count slots of one state from slot `first` on, in pieces.
int write_state_slots(FastFile* f, uint32_t first, uint32_t count, char state) {
  constexpr uint32_t kPiece = 64;
  std::vector<uint8_t> buf(size_t{kPiece} * f->slot_size, 0);
  for (uint32_t i = 0; i < kPiece; ++i) buf[size_t{i} * f->slot_size + 1] = static_cast<uint8_t>(state);
  while (count > 0) {
    const uint32_t n = count < kPiece ? count : kPiece;
    if (int e = platform::file_pwrite(f->fd, buf.data(), size_t{n} * f->slot_size, slot_offset(f, first)); e != 0)
      return e;
    first += n;
    count -= n;
  }
  return 0;
}

FastFile* fast_of(ChannelBlock* b) { return static_cast<FastFile*>(b->kind_block); }

int32_t current_of(const ChannelBlock* b) {
  int32_t n = 0;
  if (b->current_address != nullptr) std::memcpy(&n, b->current_address, 4);
  return n;
}
void set_current(ChannelBlock* b, int32_t n) {
  if (b->current_address != nullptr) std::memcpy(b->current_address, &n, 4);
}

int mapped(ChannelBlock* b, int os_error) {
  b->last_status = os_error;
  return runtime::map_os_error(os_error);
}

// The channel fields every fast-file channel has: a 4-byte current address,
// one slot of record image, reclen and margin, record-number seeks.
int fill_channel(ChannelBlock* b, FastFile* f) {
  if (int st = runtime::pool$get(&b->current_address, kPoolFast, 4); st != 0) return st;
  std::memset(b->current_address, 0, 4);
  b->cursize = 4;
  if (int st = runtime::pool$get(&b->fast_record, kPoolFast, f->slot_size); st != 0) return st;
  std::memset(b->fast_record, 0, f->slot_size);
  b->reclen = b->margin = static_cast<int32_t>(f->record_size);
  b->record_flags |= runtime::kOrgRelative;
  return 0;
}

int new_block(ChannelBlock* b, FastFile** out) {
  if (int st = runtime::pool$get(&b->kind_block, kPoolFast, sizeof(FastFile)); st != 0) return st;
  FastFile* f = fast_of(b);
  std::memset(f, 0, sizeof *f);
  f->fd = -1;
  *out = f;
  return 0;
}

void drop_block(ChannelBlock* b) {
  if (FastFile* f = fast_of(b)) {
    if (f->fd >= 0) platform::file_close(f->fd);
    runtime::pool$free(&b->kind_block);
  }
}

}  // namespace

// ---- slot-level operations ------------------------------------------------------

int ff$create_file(int fd, FastFile* f, uint32_t capacity, uint32_t record_size, uint32_t extension) {
  if (record_size == 0 || capacity == 0) return EINVAL;
  uint8_t h[kFastHeaderSize] = {};
  std::memcpy(h, "TVFF01", 6);
  put_u32le(h + 6, kFastHeaderSize);
  put_u32le(h + 10, capacity);
  put_u32le(h + 14, record_size);
  put_u32le(h + 18, slot_size_for(record_size));
  put_u32le(h + 22, 0);
  if (extension == 0) extension = capacity / 10 >= 100 ? capacity / 10 : 100;
  put_u32le(h + 34, extension);
  f->fd = fd;
  f->header_size = kFastHeaderSize;
  f->capacity = capacity;
  f->record_size = record_size;
  f->slot_size = slot_size_for(record_size);
  f->high_water = 0;
  f->reserved26 = 0;
  f->last_written = 0;
  f->extension = extension;
  if (int e = platform::file_pwrite(fd, h, sizeof h, 0); e != 0) return e;
  if (int e = write_state_slots(f, 1, capacity, kFastFree); e != 0) return e;
  return write_state_slots(f, capacity + 1, 1, kFastEnd);
}

int ff$read_header(FastFile* f, const char* name) {
  int fd = -1;
  if (int e = platform::file_open(name, platform::kFileRead | platform::kFileWrite, &fd); e != 0) return e;
  uint8_t h[kFastHeaderSize];
  int e = read_header_bytes(fd, h);
  // A header this layer did not write is damage, not a file to guess at.
  if (e == 0) {
    const uint32_t header_size = get_u32le(h + 6), record_size = get_u32le(h + 14);
    const uint32_t slot_size = get_u32le(h + 18), capacity = get_u32le(h + 10);
    if (std::memcmp(h, "TVFF01", 6) != 0 || header_size < 38 || record_size == 0 ||
        record_size > 0x7FFFFFF0u || slot_size != slot_size_for(record_size) || capacity == 0 ||
        capacity == 0xFFFFFFFFu || get_u32le(h + 22) > capacity + 1) {
      e = EIO;
    } else {
      f->header_size = header_size;
      f->capacity = capacity;
      f->record_size = record_size;
      f->slot_size = slot_size;
      f->high_water = get_u32le(h + 22);
      f->reserved26 = get_u32le(h + 26);
      f->extension = get_u32le(h + 34) != 0 ? get_u32le(h + 34) : 100;
      f->last_written = 0;
    }
  }
  if (e != 0) {
    platform::file_close(fd);
    return e;
  }
  f->fd = fd;
  return 0;
}

int ff$read_slot(FastFile* f, uint32_t n, uint8_t* buffer) {
  if (n < 1 || n > f->capacity + 1) return EIO;
  size_t done = 0;
  if (int e = platform::file_pread(f->fd, buffer, f->slot_size, slot_offset(f, n), &done); e != 0) return e;
  return done == f->slot_size ? 0 : EIO;
}

int ff$write_slot(FastFile* f, uint32_t n, const uint8_t* buffer) {
  if (n < 1 || n > f->capacity + 1) return EIO;
  return platform::file_pwrite(f->fd, buffer, f->slot_size, slot_offset(f, n));
}

namespace {
// The header rewrite itself; REQUIRES: the header lock is held.
int update_header_locked(FastFile* f) {
  uint8_t h[kFastHeaderSize];
  if (int e = read_header_bytes(f->fd, h); e != 0) return e;
  if (get_u32le(h + 10) > f->capacity) f->capacity = get_u32le(h + 10);
  if (get_u32le(h + 22) > f->high_water) f->high_water = get_u32le(h + 22);
  put_u32le(h + 10, f->capacity);
  put_u32le(h + 22, f->high_water);
  return platform::file_pwrite(f->fd, h, sizeof h, 0);
}
}  // namespace

int ff$update_header(FastFile* f) {
  HeaderLock lock(f->fd);
  if (lock.error() != 0) return lock.error();
  return update_header_locked(f);
}

int ff$extend(FastFile* f) {
  if (f->extension == 0) return EIO;
  if (int e = write_state_slots(f, f->capacity + 2, f->extension - 1, kFastFree); e != 0) return e;
  if (int e = write_state_slots(f, f->capacity + 1 + f->extension, 1, kFastEnd); e != 0) return e;
  f->capacity += f->extension;
  return update_header_locked(f);
}

int ff$add_record(FastFile* f, bool append, const uint8_t* data, uint8_t* slot) {
  HeaderLock lock(f->fd);  // invariant (1)
  if (lock.error() != 0) return lock.error();
  // Another process may have grown the file: its capacity is in the header.
  uint8_t h[kFastHeaderSize];
  if (int e = read_header_bytes(f->fd, h); e != 0) return e;
  if (get_u32le(h + 10) > f->capacity) f->capacity = get_u32le(h + 10);
  uint32_t i = f->high_water + 1;
  for (; i <= f->capacity; ++i) {
    if (append) break;
    if (int e = ff$read_slot(f, i, slot); e != 0) return e;
    if (slot[1] == kFastFree || slot[1] == kFastDeleted) break;
    if (slot[1] != kFastRecord) return EIO;  // an end marker inside the capacity: damage
  }
  if (i > f->capacity) {
    i = f->capacity + 1;
    if (int e = ff$read_slot(f, i, slot); e != 0) return e;
    if (slot[1] != kFastEnd) return EIO;  // the end marker is missing: damage
  }
  fill_slot(slot, f->slot_size, kFastRecord, data, f->record_size);
  if (int e = ff$write_slot(f, i, slot); e != 0) return e;
  f->last_written = i;
  if (i > f->high_water) f->high_water = i;
  if (i == f->capacity + 1) return ff$extend(f);
  return 0;
}

// ---- channel routines ---------------------------------------------------------------

int fastfile$open(ChannelBlock* b) {
  if (b->name_length > kNameLimit) return tv::status::BADFILENAME;
  FastFile* f = nullptr;
  if (int st = new_block(b, &f); st != 0) return st;
  char name[kNameLimit + 1];
  std::memcpy(name, b->file_name, static_cast<size_t>(b->name_length));
  name[b->name_length] = '\0';
  if (int e = ff$read_header(f, name); e != 0) {
    runtime::pool$free(&b->kind_block);
    return mapped(b, e);
  }
  return fill_channel(b, f);
}

int fastfile$create(ChannelBlock* b) {
  if (b->name_length > kNameLimit) return tv::status::BADFILENAME;
  if (b->reclen <= 0) return tv::status::NOTALLOWED;
  FastFile* f = nullptr;
  if (int st = new_block(b, &f); st != 0) return st;
  char name[kNameLimit + 1];
  std::memcpy(name, b->file_name, static_cast<size_t>(b->name_length));
  name[b->name_length] = '\0';
  int fd = -1;
  const uint32_t flags = platform::kFileRead | platform::kFileWrite | platform::kFileCreate |
                         platform::kFileExclusive | platform::kFilePrivate;
  if (int e = platform::file_open(name, flags, &fd); e != 0) {
    runtime::pool$free(&b->kind_block);
    if (e == EEXIST) return tv::status::ALREADYEXISTS;
    return mapped(b, e);
  }
  if (int e = ff$create_file(fd, f, kFastCreateCapacity, static_cast<uint32_t>(b->reclen), kFastCreateExtension);
      e != 0) {
    f->fd = fd;
    drop_block(b);
    (void)platform::file_remove(name);
    return mapped(b, e);
  }
  return fill_channel(b, f);
}

int fastfile$put(ChannelBlock* b) {
  FastFile* f = fast_of(b);
  std::vector<uint8_t> data(f->record_size, 0);
  const int32_t n = b->write_fill < static_cast<int32_t>(f->record_size) ? b->write_fill
                                                                        : static_cast<int32_t>(f->record_size);
  if (n > 0 && b->write_buffer != nullptr) std::memcpy(data.data(), b->write_buffer, static_cast<size_t>(n));
  const bool append = (b->access_flags & runtime::kOptLock) != 0;
  const int e = ff$add_record(f, append, data.data(), b->fast_record);
  b->last_status = e;
  if (e != 0) return runtime::map_os_error(e);
  set_current(b, static_cast<int32_t>(f->last_written));
  b->col = 1;
  b->write_fill = 0;
  return 0;
}

int fastfile$get_by_number(ChannelBlock* b, int32_t n) {
  FastFile* f = fast_of(b);
  if (n < 1) return mapped(b, EIO);
  if (static_cast<uint32_t>(n) > f->high_water) return tv::status::EOFINP;
  if (int e = ff$read_slot(f, static_cast<uint32_t>(n), b->fast_record); e != 0) return mapped(b, e);
  if (b->fast_record[1] != kFastRecord) return tv::status::NORECORD;
  const int32_t room = b->record_length < 0 ? 0 : b->record_length;
  const int32_t len = room < static_cast<int32_t>(f->record_size) ? room : static_cast<int32_t>(f->record_size);
  if (len > 0 && b->record_buffer != nullptr) std::memcpy(b->record_buffer, b->fast_record + 2, static_cast<size_t>(len));
  b->record_length = len;
  b->current_record = n;
  return 0;
}

int fastfile$seek(ChannelBlock* b, int32_t n) {
  b->record_length = 0;
  const int st = fastfile$get_by_number(b, n);
  if (st == 0) set_current(b, n);
  return st;
}

int fastfile$read(ChannelBlock* b) {
  FastFile* f = fast_of(b);
  if (b->record_flags & runtime::kOrgSeekPending) {
    b->record_flags &= static_cast<uint8_t>(~runtime::kOrgSeekPending);
    return fastfile$get_by_number(b, current_of(b));
  }
  const int32_t room = b->record_length < 0 ? 0 : b->record_length;
  for (;;) {
    const int32_t n = current_of(b) + 1;
    if (n < 1 || static_cast<uint32_t>(n) > f->high_water) return tv::status::EOFINP;
    set_current(b, n);
    if (int e = ff$read_slot(f, static_cast<uint32_t>(n), b->fast_record); e != 0) return mapped(b, e);
    if (b->fast_record[1] != kFastRecord) continue;
    const int32_t len = room < static_cast<int32_t>(f->record_size) ? room : static_cast<int32_t>(f->record_size);
    if (len > 0 && b->record_buffer != nullptr)
      std::memcpy(b->record_buffer, b->fast_record + 2, static_cast<size_t>(len));
    b->record_length = len;
    b->current_record = n;
    return 0;
  }
}

int fastfile$update(ChannelBlock* b) {
  FastFile* f = fast_of(b);
  const int32_t n = current_of(b);
  const uint32_t len = b->write_fill < 0 ? 0 : static_cast<uint32_t>(b->write_fill);
  std::memset(b->fast_record + 2, 0, f->record_size);
  if (b->write_buffer != nullptr)
    std::memcpy(b->fast_record + 2, b->write_buffer, len < f->record_size ? len : f->record_size);
  if (n < 1) return mapped(b, EIO);
  if (int e = ff$write_slot(f, static_cast<uint32_t>(n), b->fast_record); e != 0) return mapped(b, e);
  b->write_fill = 0;
  return 0;
}

int fastfile$delete(ChannelBlock* b) {
  FastFile* f = fast_of(b);
  const int32_t n = current_of(b);
  b->fast_record[1] = static_cast<uint8_t>(kFastDeleted);
  std::memset(b->fast_record + 2, 0, f->record_size);
  if (n < 1) return mapped(b, EIO);
  if (int e = ff$write_slot(f, static_cast<uint32_t>(n), b->fast_record); e != 0) return mapped(b, e);
  b->write_fill = 0;
  b->col = 1;
  return 0;
}

int fastfile$flush(ChannelBlock* b) {
  b->last_status = ff$update_header(fast_of(b));
  return 0;
}

int fastfile$rewind(ChannelBlock* b) {
  set_current(b, 0);
  b->record_flags &= static_cast<uint8_t>(~runtime::kOrgSeekPending);
  return 0;
}

void fastfile_restart_writes(ChannelBlock* b) {
  FastFile* f = fast_of(b);
  f->high_water = 0;
  f->last_written = 0;
  (void)fastfile$rewind(b);
}

int fastfile$close(ChannelBlock* b, bool) {
  FastFile* f = fast_of(b);
  if (f != nullptr && f->fd >= 0) {
    (void)ff$update_header(f);
    platform::file_close(f->fd);
    f->fd = -1;
  }
  return 0;
}

namespace {
const KindBackend kFastFileBackend = [] {
  KindBackend k;
  k.open = fastfile$open;
  k.close = fastfile$close;
  k.read = fastfile$read;
  k.put = fastfile$put;
  k.update = fastfile$update;
  k.remove = [](ChannelBlock* b, const runtime::DESC_S*) { return fastfile$delete(b); };
  k.free = fastfile$flush;
  k.rewind = fastfile$rewind;
  k.seek = fastfile$seek;
  k.read_by_number = fastfile$get_by_number;
  return k;
}();
}  // namespace

void fastfile_install() { set_kind_backend(runtime::kKindFastFile, &kFastFileBackend); }

int temp$open_fastfile(std::string* name_out, int* lun_variable, const std::string& folder,
                       std::string_view extension, int32_t record_size) {
  static uint32_t count = 0;  // names of this process's temporary fast files
  const std::string base = folder.substr(0, 8196);
  for (int tries = 0; tries < 100000; ++tries) {
    char stem[48];
    std::snprintf(stem, sizeof stem, "tv4_%08u-%u", platform::current_pid(), ++count);
    const std::string name = base + stem + std::string(extension);
    runtime::DESC_S spec{}, def{};
    runtime::desc$init_text(&spec, name.data(), static_cast<int32_t>(name.size()));
    runtime::desc$init_text(&def, "", 0);
    ChannelBlock* b = nullptr;
    int lun = -1;
    int st = runtime::lun$open(&b, &lun, &spec, &def, runtime::kKindFastFile, 8, 1, 2, 0, runtime::OpenTexts{});
    if (st == 0) {
      b->open_extra |= runtime::kExtraTemporary;
      b->reclen = record_size;
      st = fastfile$create(b);
      if (st == 0) st = lun$reset_layout(b);
    }
    if (st != 0) {
      if (lun >= 0 && runtime::LunTable[lun] != nullptr) (void)lun$close(&lun, false);
      if (st == tv::status::ALREADYEXISTS) continue;
      return st;
    }
    *lun_variable = lun;
    if (name_out != nullptr) *name_out = std::string(b->file_name, static_cast<size_t>(b->name_length));
    return 0;
  }
  return tv::status::ALREADYEXISTS;
}

}  // namespace tv::channels
