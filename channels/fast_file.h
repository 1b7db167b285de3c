// Fast files (channel kind 3): fixed-size record slots addressed by record
// number, read and written directly, without cache or index. The storage of
// FASTFILE structures and of the temporary files collections spill to.
// Callers: the channel dispatchers (channel_ops) through the KindBackend that
// fastfile_install registers, and collections (tables/collection: temp$open_fastfile,
// the direct reads by number and the restart of writes, through the table
// layer's channel link).
// Thread safety: interpreter thread only. Several processes may share a file:
// an add chooses and writes its slot while holding a lock on the header, so
// two processes never take the same slot, and the header is rewritten with the
// larger of the stored and the local capacity and high-water mark.
//
// File layout (little-endian, unsigned 32-bit unless said):
//   offset width field
//   0      4     magic "TVFF"
//   4      2     version "01"
//   6      4     header size: offset of slot 1 (1024)
//   10     4     capacity: record slots
//   14     4     record size, bytes
//   18     4     slot size: ((record size + 10) div 8) x 8
//   22     4     high-water mark: the highest record number ever written
//   26     4     reserved, 0
//   30     4     reserved, 0
//   34     4     extension: slots added when the file is full
//   38     986   zero
// Then capacity slots numbered from 1 and one end-marker slot; slot n starts at
// header size + (n - 1) x slot size and holds 0, a state byte ("F" free, "A" a
// record, "D" deleted, "Z" the end marker), the record, zeros.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "runtime/channel_block.h"

namespace tv::channels {

using runtime::ChannelBlock;

inline constexpr uint32_t kFastHeaderSize = 1024;
inline constexpr uint32_t kFastCreateCapacity = 10000;  // slots of a file made by fastfile$create
inline constexpr uint32_t kFastCreateExtension = 2000;
inline constexpr char kFastFree = 'F', kFastRecord = 'A', kFastDeleted = 'D', kFastEnd = 'Z';

// The kind block of a fast-file channel (pool 6, zeroed, owned by the channel).
struct FastFile {
  int fd;                  // the file, -1 when closed
  uint32_t header_size;    // bytes before slot 1
  uint32_t capacity;       // slots before the end marker
  uint32_t record_size;    // bytes
  uint32_t slot_size;      // bytes
  uint32_t high_water;     // highest record number written
  uint32_t reserved26;     // the header's word at offset 26
  uint32_t last_written;   // slot of the last add
  uint32_t extension;      // slots added when full
};

// ---- slot-level operations: 0 or an errno value (EIO for a damaged file) ----

// Writes a new file: header, capacity free slots, the end marker. extension 0
// takes capacity / 10 (at least 100). Fills *block from the header written.
int ff$create_file(int fd, FastFile* block, uint32_t capacity, uint32_t record_size, uint32_t extension);
// Opens `name` for reading and writing and reads and checks its header.
int ff$read_header(FastFile* block, const char* name);
// Slot n (slot_size bytes) from or to buffer. EIO for n below 1, past the end
// marker, or a short read.
int ff$read_slot(FastFile* block, uint32_t n, uint8_t* buffer);
int ff$write_slot(FastFile* block, uint32_t n, const uint8_t* buffer);
// Rewrites the header with the larger of the stored and the local capacity and
// high-water mark (under the header lock).
int ff$update_header(FastFile* block);
// Adds record_size bytes of data into the first free or deleted slot after the
// high-water mark (with append, without reading the slots), growing the file
// past its capacity. The slot becomes the high-water mark and last_written.
// `slot` is scratch of slot_size bytes.
int ff$add_record(FastFile* block, bool append, const uint8_t* data, uint8_t* slot);
// Writes extension more free slots and a new end marker after the slot
// capacity + 1 and raises the capacity. REQUIRES: the header lock is held.
int ff$extend(FastFile* block);

// ---- channel routines (0 or a run-time error number) -------------------------

// Opens an existing fast file: 314 for a name of 8,200 characters or more; the
// mapped OS error when it cannot be opened; 324 for a damaged header.
int fastfile$open(ChannelBlock* b);
// Creates a new private fast file (new only, mode 0600, never through a
// symbolic link) with 10,000 slots of the channel's reclen; 303 when it exists.
int fastfile$create(ChannelBlock* b);
// Adds the write buffer as a new record; it becomes the current address.
int fastfile$put(ChannelBlock* b);
// Reads record n: 245 above the high-water mark, 246 when the slot holds no
// record, 324 for n below 1 or a damaged slot.
int fastfile$get_by_number(ChannelBlock* b, int32_t n);
// As get_by_number, with the current address set to n on success.
int fastfile$seek(ChannelBlock* b, int32_t n);
// The record at the current address when a seek is pending, else the next
// record after it; 245 past the high-water mark.
int fastfile$read(ChannelBlock* b);
// Rewrite / delete the slot at the current address.
int fastfile$update(ChannelBlock* b);
int fastfile$delete(ChannelBlock* b);
// FREE: writes the header back; always 0.
int fastfile$flush(ChannelBlock* b);
// RESET: the current address becomes 0.
int fastfile$rewind(ChannelBlock* b);
// The next add goes to record 1 again: the high-water mark and the last add
// forgotten, then RESET. Only for a private file (a collection's spill, opened
// with the lock bit), whose slots are taken unread.
void fastfile_restart_writes(ChannelBlock* b);
// Writes the header back and closes the file. 0.
int fastfile$close(ChannelBlock* b, bool record_flag);

// Registers the kind's routines with the channel dispatchers (channel$init).
void fastfile_install();

// The temporary fast file of a collection: folder + "tv4_" + the process id in
// 8 digits + "-" + a running count + extension, made new and private with
// records of record_size bytes (kind 3, mode 8, slots taken without reading).
// A taken name moves on to the next count. 0 with the LUN in *lun_variable and
// the name in *name_out, or the error.
int temp$open_fastfile(std::string* name_out, int* lun_variable, const std::string& folder,
                       std::string_view extension, int32_t record_size);

}  // namespace tv::channels
