// Kept records: the records an extract pass read from a record file, by their
// 8-byte record pointer, so that FOR EACH (which positions on each extracted
// record again, in sorted order) can be handed the bytes it would read instead
// of a bucket read per record in random order. The kept bytes count only while
// the file's write counts (kdx/change_count.h rule (4)) still equal the ones
// taken before the first of them was read: then no process has written the
// file since, and every kept record is the record on file.
// Callers: the record-file channel (channels/kdx_channel.cpp).
// Thread safety: interpreter thread only.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "kdx/change_count.h"

namespace tv::channels {

class KeptRecords {
 public:
  // The most bytes kept (record bytes and the table): past it no more records
  // are kept, and the rest are read from the file as before.
  static constexpr uint64_t kMaxBytes = 128ull << 20;

  explicit KeptRecords(uint64_t max_bytes = kMaxBytes) : max_bytes_(max_bytes) {}

  // Keeps `record` (read after the write counts `before` were taken) under its
  // pointer. Records kept under other counts go first: they may be out of date.
  void keep(const kdx::KdxWriteCounts& before, uint64_t pointer, std::string_view record);
  // The record kept under the pointer while `now` equals the counts the kept
  // records were read under; an empty view otherwise. Counts that moved drop
  // every kept record.
  [[nodiscard]] std::string_view find(const kdx::KdxWriteCounts& now, uint64_t pointer);
  // Drops every kept record and frees the memory.
  void clear();
  [[nodiscard]] size_t size() const { return used_; }

 private:
  struct Entry {
    uint64_t pointer;  // record pointer bytes; 0 = free (no record has block 0)
    uint32_t offset;   // first byte in bytes_
    uint32_t length;   // record bytes
  };
  [[nodiscard]] size_t slot_of(uint64_t pointer) const;
  bool grow();

  uint64_t max_bytes_;            // kMaxBytes but in tests
  kdx::KdxWriteCounts counts_{};  // the counts every kept record was read under
  std::vector<char> bytes_;       // the records, one after another
  std::vector<Entry> table_;      // open addressing, a power of two entries
  size_t used_ = 0;               // entries in use
  bool full_ = false;             // kMaxBytes reached: nothing more is kept
};

}  // namespace tv::channels
