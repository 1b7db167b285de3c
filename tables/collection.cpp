// Collections: rows packed into memory chunks behind a row table, the spill of
// every row to a private temporary fast file past the memory limit, the cursor,
// and the sort driver over the external sort. Invariants:
//  (1) In memory, row n (1-based) is row_table[n - 1]; spilled, it is record n
//      of the spill file. Both hold maxcount rows.
//  (2) Writing the spill file always starts at record 1: a reused file (a
//      restart that kept it, or a sort writing back) is written from slot 1
//      again, so record n is row n whatever an earlier pass left behind.
//  (3) current is the last row read or put (0 before the first); a negative
//      current means the list may not be read (317).
#include "tables/collection.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "kdx/utlsort.h"
#include "platform/file.h"
#include "platform/textfile.h"
#include "runtime/filespec.h"
#include "runtime/pool.h"
#include "runtime/services.h"
#include "runtime/status_codes.h"
#include "runtime/sys_fail.h"
#include "tables/channel_link.h"

namespace tv::tables {

namespace {

using runtime::ChannelBlock;

constexpr int kPool = runtime::kPoolCollect;  // pool 19
constexpr uint32_t kSpillSortBudget = 16'384'000;

int32_t row_limit(int64_t limit_bytes, int32_t recsize) {
  const int64_t rows = limit_bytes / recsize;
  return rows > INT32_MAX ? INT32_MAX : static_cast<int32_t>(rows);
}

int64_t limit_bytes_of(const CollectionOwner* owner, int64_t fallback) {
  return (owner != nullptr && owner->memory_setting > 0) ? int64_t{owner->memory_setting} * 1'000'000 : fallback;
}

bool owner_sorts(const CollectionBlock* b) { return b->stcb != nullptr && b->stcb->sort_key_count > 0; }

int new_row_table(CollectionBlock* b) {
  b->capacity = kCollectionFirstCapacity;
  if (int st = runtime::pool$get(&b->row_table, kPool, int64_t{b->capacity} * int64_t{sizeof(char*)}); st != 0) {
    b->capacity = 0;
    return st;
  }
  return 0;
}

// Frees the row table and every chunk.
void free_memory_rows(CollectionBlock* b) {
  if (b->row_table != nullptr) runtime::pool$free(&b->row_table);
  b->capacity = 0;
  while (b->chunk_list != nullptr) {
    char* previous = nullptr;
    std::memcpy(&previous, b->chunk_list, sizeof previous);
    runtime::pool$free(&b->chunk_list);
    b->chunk_list = previous;
  }
  b->chunk_used = 0;
}

int store_in_memory(CollectionBlock* b, std::string_view row) {
  const int32_t len = static_cast<int32_t>(row.size());
  if (b->chunk_list == nullptr || b->chunk_used + len > kCollectionChunkSize) {
    char* chunk = nullptr;
    if (int st = runtime::pool$get(&chunk, kPool, kCollectionChunkSize); st != 0) return st;
    std::memcpy(chunk, &b->chunk_list, sizeof(char*));
    b->chunk_list = chunk;
    b->chunk_used = 8;
  }
  if (b->maxcount >= b->capacity) {
    char** bigger = nullptr;
    const int64_t entries = int64_t{b->capacity} * 2;
    if (int st = runtime::pool$get(&bigger, kPool, entries * int64_t{sizeof(char*)}); st != 0) return st;
    std::memcpy(bigger, b->row_table, sizeof(char*) * static_cast<size_t>(b->capacity));
    runtime::pool$free(&b->row_table);
    b->row_table = bigger;
    b->capacity = static_cast<int32_t>(entries);
  }
  char* at = b->chunk_list + b->chunk_used;
  std::memcpy(at, row.data(), row.size());
  b->chunk_used += len;
  b->row_table[b->maxcount] = at;
  return 0;
}

// The next add to the spill file goes to record 1 again, invariant (2). The
// file is private (opened with the lock bit), so slots are taken unread.
void restart_spill_writes(CollectionBlock* b) { channel_link::fastfile_restart_writes(b->spill_channel); }

int spill_write(CollectionBlock* b, const char* row) {
  ChannelBlock* ch = b->spill_channel;
  ch->write_buffer = const_cast<char*>(row);
  ch->write_fill = b->recsize;
  const int st = channel_link::fastfile$put(ch);
  ch->write_buffer = nullptr;
  ch->write_fill = 0;
  return st;
}

// Record n of the spill file (recsize bytes) into out.
int spill_read(CollectionBlock* b, int32_t n, char* out) {
  ChannelBlock* ch = b->spill_channel;
  ch->record_buffer = out;
  ch->record_length = b->recsize;
  int st = channel_link::fastfile$get_by_number(ch, n);
  ch->record_buffer = nullptr;
  if (st == 0 && ch->record_length != b->recsize) st = tv::status::FILEERROR;
  return st;
}

// collection$spill_open: the spill file (made once per block, then reused)
// receives every row held in memory, in order; the rows in memory go.
int spill_open(CollectionBlock* b) {
  if ((b->flags & kCollectionOpen) == 0) {
    std::string folder;
    if (int e = platform::user_temp_folder(&folder); e != 0) return runtime::map_os_error(e);
    std::string name;
    int lun = -1;
    if (int st = channel_link::temp$open_fastfile(&name, &lun, folder, ".tmp", b->recsize); st != 0) return st;
    b->filelun = lun;
    b->spill_channel = runtime::LunTable[lun];
    b->flags |= kCollectionOpen;
    if (b->filenamptr != nullptr) runtime::pool$free(&b->filenamptr);
    b->filenamlen = 0;
    if (int st = runtime::pool$get(&b->filenamptr, kPool, static_cast<int64_t>(name.size()) + 1); st != 0) return st;
    std::memcpy(b->filenamptr, name.c_str(), name.size() + 1);
    b->filenamlen = static_cast<int32_t>(name.size());
  } else {
    restart_spill_writes(b);
  }
  for (int32_t i = 0; i < b->maxcount; ++i)
    if (int st = spill_write(b, b->row_table[i]); st != 0) return st;
  b->flags &= static_cast<uint8_t>(~kCollectionInMemory);
  free_memory_rows(b);
  return 0;
}

int put_row(CollectionBlock* b, std::string_view row, bool counted) {
  if (b == nullptr || b->magic != kCollectionMagic) return tv::status::NOEXTRACT;
  if (static_cast<int64_t>(row.size()) != b->recsize) return tv::status::NOTALLOWED;
  int st;
  if ((b->flags & kCollectionInMemory) == 0) {
    st = spill_write(b, row.data());
  } else if (b->maxcount < b->memory_limit) {
    st = store_in_memory(b, row);
  } else {
    st = spill_open(b);
    if (st == 0) st = spill_write(b, row.data());
  }
  if (st != 0 || !counted) return st;
  ++b->maxcount;
  b->current = b->maxcount;
  if (owner_sorts(b)) b->flags |= kCollectionUnsorted;
  else b->flags &= static_cast<uint8_t>(~kCollectionUnsorted);
  return 0;
}

// Row n (1-based) into out (recsize bytes of room).
int read_row(CollectionBlock* b, int32_t n, char* out) {
  if (b->flags & kCollectionInMemory) {
    std::memcpy(out, b->row_table[n - 1], static_cast<size_t>(b->recsize));
    return 0;
  }
  return spill_read(b, n, out);
}

// Key segments of the owner's sort specification.
std::vector<kdx::utlsort_segment_def> sort_segments(const CollectionBlock* b) {
  std::vector<kdx::utlsort_segment_def> segs;
  for (int32_t i = 0; i < b->stcb->sort_key_count; ++i) {
    const CollectionSortKey& k = b->stcb->sort_keys[i];
    kdx::utlsort_segment_def d{};
    d.data_type = static_cast<uint32_t>(k.data_type) + (k.descending ? 1u : 0u);
    d.offset = k.offset;
    d.size = (k.data_type == 5) ? k.length / 2u : k.length;
    segs.push_back(d);
  }
  return segs;
}

[[noreturn]] void sort_failed(int status) {
  const char* text = nullptr;
  if (kdx::utlsort_status_text(status, &text) != 1) text = "SORT Error - a sort key does not fit the rows";
  runtime::fail_with_message(text);
}

// Sorts rows 1..maxcount taken by `fetch` and hands them back in order to
// `store` (k-th sorted row, k from 1).
template <class Fetch, class Store>
int sort_rows(CollectionBlock* b, uint32_t budget, Fetch fetch, Store store) {
  channel_link::screen$refresh();
  const std::vector<kdx::utlsort_segment_def> segs = sort_segments(b);
  kdx::UtlsortContext* ctx = nullptr;
  int st = kdx::utlsort_api_init_userpass(&ctx, budget, static_cast<uint32_t>(b->maxcount),
                                          static_cast<uint32_t>(b->recsize), 1, static_cast<uint32_t>(segs.size()),
                                          segs.data());
  if (st != kdx::kSortSuccess) sort_failed(st);
  std::vector<char> row(static_cast<size_t>(b->recsize));
  for (int32_t n = 1; n <= b->maxcount; ++n) {
    if (int rs = fetch(n, row.data()); rs != 0) {
      kdx::utlsort_api_cleanup(ctx);
      return rs;
    }
    if ((st = kdx::utlsort_api_pass_record(ctx, row.data(), static_cast<uint32_t>(b->recsize))) != kdx::kSortSuccess)
      sort_failed(st);
  }
  for (int32_t k = 1; k <= b->maxcount; ++k) {
    const void* rec = nullptr;
    uint32_t len = 0;
    if ((st = kdx::utlsort_api_return_record(ctx, &rec, &len)) != kdx::kSortSuccess) sort_failed(st);
    if (int ws = store(k, static_cast<const char*>(rec)); ws != 0) {
      kdx::utlsort_api_cleanup(ctx);
      return ws;
    }
  }
  kdx::utlsort_api_cleanup(ctx);
  return 0;
}

}  // namespace

int collection$create(CollectionBlock** out, const CollectionOwner* owner, int32_t cursize, int32_t recsize) {
  *out = nullptr;
  if (recsize < 1 || recsize > kCollectionMaxRow || cursize < 1 || cursize > recsize) return tv::status::NOTALLOWED;
  CollectionBlock* b = nullptr;
  if (int st = runtime::pool$get(&b, kPool, sizeof(CollectionBlock)); st != 0) return st;
  std::memset(b, 0, sizeof *b);
  b->magic = kCollectionMagic;
  b->stcb = owner;
  b->cursize = cursize;
  b->recsize = recsize;
  b->memory_limit = row_limit(limit_bytes_of(owner, kCollectionDefaultLimit), recsize);
  b->owner_setting = owner != nullptr ? owner->memory_setting : 0;
  b->flags = kCollectionInMemory;
  if (int st = new_row_table(b); st != 0) {
    runtime::pool$free(&b);
    return st;
  }
  *out = b;
  return 0;
}

int collection$restart(CollectionBlock** out, const CollectionOwner* owner, int32_t cursize, int32_t recsize,
                       bool force) {
  if (*out == nullptr) return collection$create(out, owner, cursize, recsize);
  if (recsize < 1 || recsize > kCollectionMaxRow || cursize < 1 || cursize > recsize) return tv::status::NOTALLOWED;
  CollectionBlock* b = *out;
  b->maxcount = 0;
  b->current = 0;
  b->stcb = owner;
  const int64_t limit = limit_bytes_of(owner, kCollectionRestartLimit);
  if (recsize != b->recsize || force) {
    if (int st = collection$close(b); st != 0) return st;
  }
  free_memory_rows(b);
  b->flags = static_cast<uint8_t>((b->flags & kCollectionOpen) | kCollectionInMemory);
  b->recsize = recsize;
  b->cursize = cursize;
  b->memory_limit = row_limit(limit, recsize);
  return new_row_table(b);
}

int collection$put(CollectionBlock* block, std::string_view row) { return put_row(block, row, true); }

int collection$put_spill(CollectionBlock* block, std::string_view row) { return put_row(block, row, false); }

int collection$get(CollectionBlock* b, std::string* row) {
  if (b->current >= b->maxcount) return tv::status::EOFINP;
  if (b->current < 0) return tv::status::NOEXTRACT;
  if (b->flags & kCollectionInMemory) {
    row->assign(b->row_table[b->current], static_cast<size_t>(b->cursize));
    ++b->current;
    return 0;
  }
  std::vector<char> buf(static_cast<size_t>(b->recsize));
  if (int st = read_row(b, b->current + 1, buf.data()); st != 0) return st;
  row->assign(buf.data(), static_cast<size_t>(b->cursize));
  ++b->current;
  return 0;
}

int collection$get_row(CollectionBlock* b, std::string_view* row) {
  if (b->current >= b->maxcount) return tv::status::EOFINP;
  if (b->current < 0) return tv::status::NOEXTRACT;
  if (!(b->flags & kCollectionInMemory)) return tv::status::NOTALLOWED;
  *row = std::string_view(b->row_table[b->current], static_cast<size_t>(b->recsize));
  // A sorted list is read in key order, its rows scattered over memory: the
  // row a few reads ahead is asked for now, so that its cache misses overlap
  // the work on the rows before it instead of stalling each read.
  constexpr int32_t kAhead = 16;
  if (b->current + kAhead < b->maxcount) {
    const char* ahead = b->row_table[b->current + kAhead];
    __builtin_prefetch(ahead);
    __builtin_prefetch(ahead + b->recsize - 1);
  }
  ++b->current;
  return 0;
}

int collection$seek(CollectionBlock* b, std::string* row, int32_t n) {
  if (n > b->maxcount) return tv::status::EOFINP;
  if (n == b->current + 1) return collection$get(b, row);
  if (n < 1) return tv::status::EOFINP;
  b->current = n;
  std::vector<char> buf(static_cast<size_t>(b->recsize));
  if (int st = read_row(b, n, buf.data()); st != 0) return st;
  row->assign(buf.data(), static_cast<size_t>(b->cursize));
  return 0;
}

int collection$seek_end(CollectionBlock* b) {
  if (b->maxcount > 0) b->current = b->maxcount;
  return 0;
}

// The rows of a list in memory are held already: they are put in order where
// they stand, by permuting the row table (row k is then the k-th in key order,
// as when the sorted rows are copied back over rows 1..maxcount), with the
// order of the external sort's memory load: equal keys keep their order.
int collection$sort_memory(CollectionBlock* b) {
  if (!owner_sorts(b) || b->maxcount < 2) return 0;
  channel_link::screen$refresh();
  const std::vector<kdx::utlsort_segment_def> segs = sort_segments(b);
  const auto count = static_cast<size_t>(b->maxcount);
  std::vector<const uint8_t*> rows(count);
  for (size_t i = 0; i < count; ++i) rows[i] = reinterpret_cast<const uint8_t*>(b->row_table[i]);
  const int st = kdx::utlsort_order_rows(static_cast<uint32_t>(b->recsize), static_cast<uint32_t>(segs.size()),
                                         segs.data(), rows.data(), count);
  if (st != kdx::kSortSuccess) sort_failed(st);
  // The rows stay where they are; the table names them in order.
  for (size_t i = 0; i < count; ++i) b->row_table[i] = const_cast<char*>(reinterpret_cast<const char*>(rows[i]));
  return 0;
}

int collection$sort_spill(CollectionBlock* b) {
  if (!owner_sorts(b) || b->maxcount < 2 || b->spill_channel == nullptr) return 0;
  bool rewritten = false;
  const int st = sort_rows(
      b, kSpillSortBudget, [b](int32_t n, char* out) { return spill_read(b, n, out); },
      [b, &rewritten](int32_t, const char* rec) {
        if (!rewritten) {
          restart_spill_writes(b);  // invariant (2)
          rewritten = true;
        }
        return spill_write(b, rec);
      });
  (void)channel_link::fastfile$rewind(b->spill_channel);
  b->current = 0;
  return st;
}

int collection$close(CollectionBlock* b) {
  if (b->flags & kCollectionInMemory) free_memory_rows(b);
  if (b->filelun <= 0) return 0;
  if (b->magic != kCollectionMagic) {
    char text[160];
    std::snprintf(text, sizeof text,
                  "Not a magic number\naddress = %p\nLast physical status codes = %d:%d\n"
                  "collection physical close: file lun=%d\n",
                  static_cast<void*>(b), 0, 0, b->filelun);
    runtime::fail_with_message(text);
  }
  int lun = b->filelun;
  const int32_t last = b->spill_channel != nullptr ? b->spill_channel->last_status : 0;
  (void)channel_link::lun$close(&lun, false);
  b->spill_channel = nullptr;
  b->flags &= static_cast<uint8_t>(~kCollectionOpen);
  b->filelun = 0;
  if (b->filenamptr != nullptr) {
    if (int e = platform::file_remove(b->filenamptr); e != 0) {
      char text[160];
      std::snprintf(text, sizeof text, "Last physical status codes = %d:%d\nFailure to delete collection file\n",
                    last, e);
      runtime::fail_with_message(text);
    }
  }
  return 0;
}

int collection$free(CollectionBlock** block) {
  if (block == nullptr || *block == nullptr) return 0;
  CollectionBlock* b = *block;
  const int st = collection$close(b);
  free_memory_rows(b);
  if (b->filenamptr != nullptr) runtime::pool$free(&b->filenamptr);
  b->magic = 0;
  runtime::pool$free(&b);
  *block = nullptr;
  return st;
}

}  // namespace tv::tables
