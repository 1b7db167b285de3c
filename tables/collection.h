// Collections: the ordered set of fixed-size rows that EXTRACT and COLLECT build
// over a table or a cluster. Each row is a record reference (the first cursize
// bytes, what readers get back) followed by its sort key (recsize bytes stored).
// Rows are packed into 327,680-byte chunks in memory up to a byte limit; the row
// that reaches it spills every row to a private temporary fast file, and the
// collection stays there for the rest of the pass (the spill file is a channel
// of the channel layer, reached through tables/channel_link.h). Sorting goes
// through the external sort (kdx/utlsort.h) with the owner's sort keys.
// Callers: the structure and cluster extract code and relations, through the
// owner record below, which holds what a collection reads of its owner.
// Thread safety: interpreter thread only.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "runtime/channel_block.h"

namespace tv::tables {

// One key of an owner's sort specification, all 16-bit.
struct CollectionSortKey {
  uint16_t data_type = 1;   // ascending key data type (kdx KDX_DATATYPE, odd code)
  uint16_t descending = 0;  // 1: sort this key descending (the following even type)
  uint16_t offset = 0;      // bytes from the start of the row
  uint16_t length = 0;      // bytes of the key
};

// What a collection reads of its owner (a structure, or a cluster's extract
// block). The owner keeps it alive while the collection exists and may change
// the keys between passes (SORT after EXTRACT); they are read at put and sort.
struct CollectionOwner {
  int32_t memory_setting = 0;                   // megabytes kept in memory; 0 or less: the default
  const CollectionSortKey* sort_keys = nullptr; // the sort specification (may be null when count is 0)
  int32_t sort_key_count = 0;
};

inline constexpr int32_t kCollectionMagic = 1234567;
inline constexpr int32_t kCollectionChunkSize = 0x50000;        // 327,680 bytes per memory chunk
inline constexpr int32_t kCollectionMaxRow = kCollectionChunkSize - 8;
inline constexpr int32_t kCollectionFirstCapacity = 10240;      // rows in the first row table
inline constexpr int64_t kCollectionDefaultLimit = 256'000'000; // bytes in memory at create
inline constexpr int64_t kCollectionRestartLimit = 72'000'000;  // bytes in memory at restart

// Flag bits of CollectionBlock::flags.
enum : uint8_t {
  kCollectionInMemory = 1 << 0,  // rows are in memory
  kCollectionOpen = 1 << 1,      // a spill file is open
  kCollectionUnsorted = 1 << 2,  // rows were added since the last sort and the owner has keys
};

// The collection control block (process-private; the field names are those the
// channel status dump prints).
struct CollectionBlock {
  int32_t magic;                 // kCollectionMagic while the block is valid
  const CollectionOwner* stcb;   // the owner
  uint8_t flags;                 // kCollection* bits
  int32_t cursize;               // bytes handed back per row when reading
  int32_t recsize;               // bytes stored per row; the spill file's record size
  int32_t maxcount;              // rows in the collection
  int32_t current;               // last row read (0 = before the first; negative: no reading)
  int32_t filelun;               // LUN of the spill file, 0 = none
  int32_t filenamlen;            // bytes of filenamptr
  char* filenamptr;              // the spill file's name (owned), NUL-terminated
  int32_t memory_limit;          // the most rows kept in memory
  char** row_table;              // capacity row addresses (owned)
  int32_t capacity;              // entries in row_table; doubles when full
  int32_t chunk_used;            // bytes used in the newest chunk, its 8-byte link included
  char* chunk_list;              // newest chunk; its first 8 bytes point to the previous one
  runtime::ChannelBlock* spill_channel;  // the spill file's channel block
  int32_t owner_setting;         // the owner's memory setting when the block was made, megabytes
};

// All answer 0 or a run-time error number (the statement layer raises it).

// Makes a block for the owner (rows of recsize bytes, cursize of them read back)
// and stores it in *out. REQUIRES: 1 <= cursize <= recsize <= kCollectionMaxRow.
// 319 for sizes out of range or memory that cannot be had.
int collection$create(CollectionBlock** out, const CollectionOwner* owner, int32_t cursize, int32_t recsize);
// Creates the block when *out is null, else empties it for a new pass (the
// default limit is then 72,000,000 bytes). The spill file stays (and is reused
// when the pass spills again) when recsize is unchanged and force is false;
// otherwise it is closed and deleted.
int collection$restart(CollectionBlock** out, const CollectionOwner* owner, int32_t cursize, int32_t recsize,
                       bool force);
// Appends a row of recsize bytes (319 for another length), spilling when the
// memory limit is reached; counts it, makes it current, and marks the block
// unsorted when the owner has sort keys. Spill-file errors are answered.
int collection$put(CollectionBlock* block, std::string_view row);
// As put, without the unsorted mark (relations use it).
int collection$put_spill(CollectionBlock* block, std::string_view row);
// The next row's first cursize bytes into *row. 245 past the last row, 317
// when current is negative.
int collection$get(CollectionBlock* block, std::string* row);
// As get for a collection held in memory: a view of the whole next row
// (recsize bytes), valid until the collection next changes. 245 and 317 as
// get; 319 for a spilled collection.
int collection$get_row(CollectionBlock* block, std::string_view* row);
// Row n (1..maxcount) into *row; it becomes current. 245 when n > maxcount.
// REQUIRES: n >= 1.
int collection$seek(CollectionBlock* block, std::string* row, int32_t n);
// Positions after the last row (nothing for an empty collection).
int collection$seek_end(CollectionBlock* block);
// Sort every row by the owner's sort keys (rows with equal keys keep their
// order); the caller picks by kCollectionInMemory and clears the unsorted bit.
// A failure of the external sort stops the run with its text.
int collection$sort_memory(CollectionBlock* block);
int collection$sort_spill(CollectionBlock* block);
// Frees the memory rows and closes and deletes the spill file.
int collection$close(CollectionBlock* block);
// Close, then free the block and clear *block (null does nothing).
int collection$free(CollectionBlock** block);

}  // namespace tv::tables
