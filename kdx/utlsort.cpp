// The external sort's interface, key segments and comparisons, the memory load
// (records copied into pooled record space, put in order when written or taken
// back) and the trace log. Runs, the work file and the merge are in
// utlsort_runs.cpp.
#include <algorithm>
#include <array>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>

#include "kdx/key_compare.h"
#include "kdx/utlsort_internal.h"
#include "platform/private_file.h"
#include "platform/system_info.h"

namespace tv::kdx {

using namespace sortimpl;

namespace {

constexpr uint64_t kCap31 = 2147483647u;
constexpr uint32_t kMinRecordsPerPool = 10000;
constexpr uint32_t kVariableSizing = 256;  // bytes per record assumed for variable records
constexpr uint32_t kSizingOverhead = 60;   // bytes per record beside its copy, for sizing

uint64_t round16(uint64_t n) { return (n + 15) & ~uint64_t{15}; }

uint32_t load_u32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}
uint16_t load_u16(const uint8_t* p) {
  uint16_t v;
  std::memcpy(&v, p, 2);
  return v;
}
int order(uint64_t a, uint64_t b) { return a < b ? -1 : (a > b ? 1 : 0); }

bool is_string_type(uint32_t t) { return (t >= 1 && t <= 10) || t == 39 || t == 40; }
bool needs_routine(uint32_t t) { return t == 9 || t == 10 || t == 39 || t == 40; }
bool is_descending(uint32_t t) { return t != 41 && t % 2 == 0; }

// Bytes from the last to the first (types 7 and 8).
int reverse_bytes_compare(const uint8_t* a, const uint8_t* b, uint32_t n) {
  for (uint32_t i = n; i > 0; --i)
    if (a[i - 1] != b[i - 1]) return a[i - 1] < b[i - 1] ? -1 : 1;
  return 0;
}
// 16-bit units, first unit first (types 5 and 6).
int units_compare(const uint8_t* a, const uint8_t* b, uint32_t units) {
  for (uint32_t i = 0; i < units; ++i) {
    const uint16_t x = load_u16(a + 2 * i);
    const uint16_t y = load_u16(b + 2 * i);
    if (x != y) return x < y ? -1 : 1;
  }
  return 0;
}

// One segment of two records; `size` is the extent compared (the segment's, or
// for a string segment of a short variable record, what the records hold).
int segment_compare(const Segment& s, const uint8_t* a, const uint8_t* b, uint32_t size) {
  if (s.compare != nullptr) return s.compare(a, b, size);
  const uint32_t base = is_descending(s.type) ? s.type - 1 : s.type;
  int c;
  switch (base) {
    case 5: c = units_compare(a, b, size); break;
    case 7: c = reverse_bytes_compare(a, b, size); break;
    case 41: {
      c = order(load_u32(a), load_u32(b));
      if (c == 0) c = order(load_u16(a + 4), load_u16(b + 4));
      if (c == 0) c = order(load_u16(a + 6), load_u16(b + 6));
      return c;  // ascending only
    }
    default: {
      const uint16_t fixed = kdx_keytype_entry(static_cast<uint16_t>(base));
      c = kdx_value_compare(static_cast<uint16_t>(base), fixed != 0 ? fixed : size, a, b);
    }
  }
  return is_descending(s.type) ? -c : c;
}

// The order-preserving prefix of a record's first segment (types 1 to 4): its
// first 8 bytes big-endian, zero-padded (case folded for 3 and 4; inverted
// for the descending codes). Records with different prefixes order as their
// prefixes; equal prefixes need the full comparison.
uint64_t prefix_of(const UtlsortContext* c, const uint8_t* rec, uint32_t len) {
  const Segment& s = c->segments[0];
  uint64_t p = 0;
  const uint32_t n = s.size < 8 ? s.size : 8;
  for (uint32_t i = 0; i < 8; ++i) {
    uint8_t byte = 0;
    if (i < n && s.offset + i < len) {
      byte = rec[s.offset + i];
      if ((s.type == 3 || s.type == 4) && byte >= 'a' && byte <= 'z') byte &= 0xDF;
    }
    p = (p << 8) | byte;
  }
  return (s.type % 2 == 0) ? ~p : p;
}

uint32_t last_byte(uint32_t type, uint32_t offset, uint32_t size) {
  if (type == 5 || type == 6) return offset + 2 * size - 1;
  if (is_string_type(type)) return offset + size - 1;
  return offset + kdx_keytype_entry(static_cast<uint16_t>(type)) - 1;
}

int add_segment(UtlsortContext* c, const utlsort_segment_def& d) {
  if (d.data_type < 1 || d.data_type > kMaxDataType) return 0;
  if (needs_routine(d.data_type) ? d.compare == nullptr : d.compare != nullptr) return 0;
  if (is_string_type(d.data_type) && d.size == 0) return 0;
  Segment s{d.compare, d.size, d.data_type, d.offset, last_byte(d.data_type, d.offset, d.size), d.extra};
  if (!is_string_type(s.type)) s.size = kdx_keytype_entry(static_cast<uint16_t>(s.type));
  if (c->record_length != 0 && s.last >= c->record_length) return 0;
  c->segments.push_back(s);
  return 1;
}

// Room for one more slot: the table grows by doubling while the budget
// allows, else by a fifth of the records per pool. False: memory full.
bool grow_slots(UtlsortContext* c) {
  const size_t cap = c->slots.capacity();
  const uint64_t per_slot = sizeof(Slot) + sizeof(Slot) / 2;  // the slot and its share of the sort's buffer
  const uint64_t big = std::max<uint64_t>(cap, c->records_per_pool);
  const uint64_t small = std::max<uint64_t>(c->records_per_pool / 5, 1);
  uint64_t step;
  if (count_memory(c, big * per_slot, true)) {
    step = big;
  } else if (small < big && count_memory(c, small * per_slot, true)) {
    step = small;
  } else if (c->slots.empty()) {
    step = 1;
    (void)count_memory(c, per_slot, false);  // one record is always taken
  } else {
    return false;
  }
  c->slots.reserve(cap + step);
  return true;
}

// A copy of the record in record space. False: memory full.
bool copy_record(UtlsortContext* c, const uint8_t* rec, uint32_t len, const uint8_t** copy) {
  if (c->chunks.empty() || c->chunk_fill + len > c->chunk_sizes.back()) {
    const uint64_t size = round16(std::max<uint64_t>(c->chunk_step, len));
    if (!count_memory(c, size, true)) {
      if (!c->slots.empty()) return false;
      (void)count_memory(c, size, false);  // a single record larger than the budget still sorts
    }
    c->chunks.emplace_back(new uint8_t[size]);
    c->chunk_sizes.push_back(size);
    c->chunk_fill = 0;
  }
  uint8_t* p = c->chunks.back().get() + c->chunk_fill;
  if (len > 0) std::memcpy(p, rec, len);
  c->chunk_fill += len;
  *copy = p;
  return true;
}

// Adds a record to the memory load; false when memory is full first.
bool load_record(UtlsortContext* c, const uint8_t* rec, uint32_t len) {
  if (c->slots.size() == c->slots.capacity() && !grow_slots(c)) return false;
  const uint8_t* copy = nullptr;
  if (!copy_record(c, rec, len, &copy)) return false;
  Slot s{c->prefix_usable ? prefix_of(c, copy, len) : 0, copy, len, 0};
  if (c->load_in_order && !c->slots.empty()) {
    const Slot& prev = c->slots.back();
    if (prev.prefix > s.prefix ||
        (prev.prefix == s.prefix && compare_records(c, prev.rec, prev.len, copy, len) > 0))
      c->load_in_order = false;
  }
  c->slots.push_back(s);
  return true;
}

// ---- trace log --------------------------------------------------------------

struct TraceLog {
  std::mutex mutex;
  std::atomic<bool> on{false};   // fd is open: every API entry looks at this alone while it is not
  int fd = -1;
  std::string name;
  uint64_t start[3] = {};
  struct Count {
    const char* entry;
    int calls;
  };
  std::vector<Count> counts;
};
TraceLog& trace_log() {
  static TraceLog log;
  return log;
}

void trace_line(TraceLog& log, const char* text) {
  (void)platform::private_file_write(log.fd, text, std::strlen(text));
}

// Available "page file", available and total address space, each capped.
void memory_figures(uint64_t out[3]) {
  out[0] = std::min<uint64_t>(platform::available_memory_bytes(), kCap31);
  out[1] = kCap31;
  out[2] = kCap31;
}

}  // namespace

// ---- shared helpers -------------------------------------------------------------

namespace sortimpl {

int compare_records(UtlsortContext* c, const uint8_t* a, uint32_t alen, const uint8_t* b, uint32_t blen) {
  ++c->comparisons;
  if (c->record_length != 0) {
    for (const Segment& s : c->segments)
      if (int r = segment_compare(s, a + s.offset, b + s.offset, s.size); r != 0) return r;
    return 0;
  }
  const uint32_t n = alen < blen ? alen : blen;
  for (const Segment& s : c->segments) {
    if (s.last >= n) {
      if (!is_string_type(s.type) || s.offset >= n) break;
      uint32_t extent = n - s.offset;
      if (s.type == 5 || s.type == 6) extent /= 2;
      if (int r = segment_compare(s, a + s.offset, b + s.offset, extent); r != 0) return r;
      break;
    }
    if (int r = segment_compare(s, a + s.offset, b + s.offset, s.size); r != 0) return r;
  }
  return alen < blen ? -1 : (alen > blen ? 1 : 0);
}

bool count_memory(UtlsortContext* c, uint64_t n, bool refuse) {
  n = round16(n);
  if (refuse && c->in_use + n > c->budget) return false;
  c->in_use += n;
  return true;
}

void uncount_memory(UtlsortContext* c, uint64_t n) {
  n = round16(n);
  c->in_use = c->in_use > n ? c->in_use - n : 0;
}

void order_load(UtlsortContext* c) {
  if (c->load_sorted) return;
  c->load_sorted = true;
  auto less = [c](const Slot& x, const Slot& y) {
    if (x.prefix != y.prefix) return x.prefix < y.prefix;
    return compare_records(c, x.rec, x.len, y.rec, y.len) < 0;
  };
  if (!c->load_in_order) std::stable_sort(c->slots.begin(), c->slots.end(), less);
  if (c->keep_arrival_order) return;
  // Without the flag the first record of an equal run stays first and the
  // others come back newest first.
  auto equal = [c](const Slot& x, const Slot& y) {
    return x.prefix == y.prefix && compare_records(c, x.rec, x.len, y.rec, y.len) == 0;
  };
  size_t i = 0;
  while (i < c->slots.size()) {
    size_t j = i + 1;
    while (j < c->slots.size() && equal(c->slots[i], c->slots[j])) ++j;
    if (j - i > 2) std::reverse(c->slots.begin() + static_cast<ptrdiff_t>(i + 1), c->slots.begin() + static_cast<ptrdiff_t>(j));
    i = j;
  }
}

void clear_load(UtlsortContext* c) {
  const uint64_t per_slot = sizeof(Slot) + sizeof(Slot) / 2;
  uncount_memory(c, c->slots.capacity() * per_slot);
  for (uint64_t size : c->chunk_sizes) uncount_memory(c, size);
  // The slot table keeps its room for the next load (still counted).
  const size_t cap = c->slots.capacity();
  c->slots.clear();
  (void)count_memory(c, cap * per_slot, false);
  c->chunks.clear();
  c->chunk_sizes.clear();
  c->chunk_fill = 0;
  c->load_in_order = true;
  c->load_sorted = false;
  c->walk = 0;
}

void trace(const char* entry) {
  TraceLog& log = trace_log();
  if (!log.on.load(std::memory_order_acquire)) return;
  std::lock_guard<std::mutex> lock(log.mutex);
  if (log.fd < 0) return;
  int calls = 0;
  for (auto& count : log.counts)
    if (std::strcmp(count.entry, entry) == 0) calls = ++count.calls;
  if (calls == 0) {
    log.counts.push_back({entry, 1});
    calls = 1;
  }
  char line[128];
  std::snprintf(line, sizeof line, "%s (%d)\n", entry, calls);
  trace_line(log, line);
}

}  // namespace sortimpl

// ---- interface ------------------------------------------------------------------

uint32_t utlsort_memory_limit() {
  const uint64_t fifth = std::min<uint64_t>(platform::physical_memory_bytes() / 5, kCap31);
  const uint64_t limit = fifth == 0 ? kCap31 : fifth;  // address space: 9/10 of 64 bits, capped
  return static_cast<uint32_t>(limit);
}

int utlsort_api_init_userpass(UtlsortContext** out, uint32_t memory_budget, uint32_t records_per_pool,
                              uint32_t record_length, int equal_keys_in_order, uint32_t segment_count,
                              const utlsort_segment_def* segments) {
  trace("utlsort_api_init_userpass");
  *out = nullptr;
  std::unique_ptr<UtlsortContext> c(new (std::nothrow) UtlsortContext);
  if (!c) return kSortNoMemory;
  try {
    c->budget = memory_budget != 0 ? memory_budget : utlsort_memory_limit();
    c->record_length = record_length;
    c->keep_arrival_order = equal_keys_in_order == 1;
    // Sizing: at least 10,000 records per pool, fewer when half the budget
    // would not hold them at (record length + 60) bytes each.
    uint64_t h = std::max(records_per_pool, kMinRecordsPerPool);
    const uint64_t g = (record_length != 0 ? record_length : kVariableSizing) + kSizingOverhead;
    const uint64_t need = std::min<uint64_t>(h * g, kCap31);
    if (c->budget / 2 < need) h = std::max<uint64_t>((c->budget / 2) / g, 1);
    c->records_per_pool = static_cast<uint32_t>(h);
    c->chunk_step = round16(static_cast<uint64_t>(record_length != 0 ? record_length : kVariableSizing) *
                            std::max<uint64_t>(h / 2, 1));
    if (segment_count == 0 || segments == nullptr) return 0;
    c->segments.reserve(segment_count);
    for (uint32_t i = 0; i < segment_count; ++i)
      if (add_segment(c.get(), segments[i]) != 1) return 0;
    const Segment& first = c->segments[0];
    // Variable records order a shorter record first when the bytes both hold
    // are equal; a zero-padded prefix agrees with that only for ascending keys.
    c->prefix_usable = first.compare == nullptr && first.type >= 1 && first.type <= 4 &&
                       (record_length != 0 || first.type % 2 == 1);
    (void)count_memory(c.get(), sizeof(UtlsortContext), false);
    c->merge_width = static_cast<uint32_t>(std::max<uint64_t>(c->budget / kRunBufferSize, 3) - 1);
    c->stats.merge_width = c->merge_width;
  } catch (const std::bad_alloc&) {
    return kSortNoMemory;
  }
  *out = c.release();
  return kSortSuccess;
}

namespace {

// Below this many rows the comparison sort is as quick.
constexpr size_t kRadixRowsMin = 512;

// utlsort_order_rows for many rows whose first segment gives a prefix: the
// same order as the stable sort of slots by (prefix, compare_records), made
// by a stable radix sort of the 8-byte prefixes, a byte at a time from the
// last (a byte every row shares is passed over), and then a stable sort of
// each run of equal prefixes by the whole key. Both keep arrival order for
// equal keys, so the rows come out exactly as the comparison sort puts them.
void order_rows_by_prefix(UtlsortContext& c, const uint8_t** rows, size_t count) {
  struct Keyed {
    uint64_t prefix;
    uint64_t index;  // arrival position
  };
  std::vector<Keyed> a(count), b(count);
  std::vector<std::array<uint32_t, 256>> counts(8);
  for (auto& h : counts) h.fill(0);
  // A byte-ordered segment of 8 bytes or more inside the record: its prefix
  // is its first 8 bytes read big-endian (as prefix_of makes it).
  const Segment& s = c.segments[0];
  const bool whole = (s.type == 1 || s.type == 2) && s.size >= 8 && s.offset + 8 <= c.record_length;
  for (size_t i = 0; i < count; ++i) {
    uint64_t p;
    if (whole) {
      std::memcpy(&p, rows[i] + s.offset, 8);
      p = __builtin_bswap64(p);
      if (s.type == 2) p = ~p;
    } else {
      p = prefix_of(&c, rows[i], c.record_length);
    }
    a[i] = Keyed{p, i};
    for (int d = 0; d < 8; ++d) ++counts[static_cast<size_t>(d)][(p >> (8 * d)) & 0xFF];
  }
  for (int d = 0; d < 8; ++d) {
    std::array<uint32_t, 256>& h = counts[static_cast<size_t>(d)];
    const uint64_t first = (a[0].prefix >> (8 * d)) & 0xFF;
    if (h[first] == count) continue;  // every row has this byte
    uint32_t at = 0;
    for (uint32_t& n : h) {
      const uint32_t here = n;
      n = at;
      at += here;
    }
    for (const Keyed& k : a) b[h[(k.prefix >> (8 * d)) & 0xFF]++] = k;
    a.swap(b);
  }
  const std::vector<const uint8_t*> arrived(rows, rows + count);
  for (size_t i = 0; i < count; ++i) rows[i] = arrived[a[i].index];
  // Equal prefixes: the rest of the key decides, arrival order for ties.
  auto key_less = [&c](const uint8_t* x, const uint8_t* y) {
    return compare_records(&c, x, c.record_length, y, c.record_length) < 0;
  };
  for (size_t i = 0; i < count;) {
    size_t j = i + 1;
    while (j < count && a[j].prefix == a[i].prefix) ++j;
    if (j - i > 1) std::stable_sort(rows + i, rows + j, key_less);
    i = j;
  }
}

}  // namespace

int utlsort_order_rows(uint32_t record_length, uint32_t segment_count, const utlsort_segment_def* segments,
                       const uint8_t** rows, size_t count) {
  if (segment_count == 0 || segments == nullptr || record_length == 0) return 0;
  try {
    UtlsortContext c;
    c.record_length = record_length;
    c.keep_arrival_order = true;
    c.segments.reserve(segment_count);
    for (uint32_t i = 0; i < segment_count; ++i)
      if (add_segment(&c, segments[i]) != 1) return 0;
    const Segment& first = c.segments[0];
    c.prefix_usable = first.compare == nullptr && first.type >= 1 && first.type <= 4;
    auto less = [&c](const Slot& x, const Slot& y) {
      if (x.prefix != y.prefix) return x.prefix < y.prefix;
      return compare_records(&c, x.rec, x.len, y.rec, y.len) < 0;
    };
    if (c.prefix_usable && count >= kRadixRowsMin) {
      order_rows_by_prefix(c, rows, count);
      return kSortSuccess;
    }
    c.slots.reserve(count);
    for (size_t i = 0; i < count; ++i)
      c.slots.push_back(Slot{c.prefix_usable ? prefix_of(&c, rows[i], record_length) : 0, rows[i], record_length, 0});
    // The memory load's own ordering (order_load), arrival order kept.
    std::stable_sort(c.slots.begin(), c.slots.end(), less);
    for (size_t i = 0; i < count; ++i) rows[i] = c.slots[i].rec;
  } catch (const std::bad_alloc&) {
    return kSortNoMemory;
  }
  return kSortSuccess;
}

int utlsort_api_pass_record(UtlsortContext* c, const void* record, uint32_t length) {
  trace("utlsort_api_pass_record");
  if (c->error != 0) return c->error;
  if (c->returning) return kSortNoMore;
  if (c->record_length != 0) length = c->record_length;
  const auto* rec = static_cast<const uint8_t*>(record);
  try {
    if (!load_record(c, rec, length)) {
      if (int st = flush_run(c); st != kSortSuccess) return c->error = st;
      if (!load_record(c, rec, length)) return c->error = kSortNoMemory;
    }
  } catch (const std::bad_alloc&) {
    return c->error = kSortNoMemory;
  }
  ++c->stats.records_passed;
  return kSortSuccess;
}

int utlsort_api_return_record(UtlsortContext* c, const void** record, uint32_t* length) {
  trace("utlsort_api_return_record");
  if (c->error != 0) return c->error;
  c->returning = true;
  if (!c->runs.empty() || c->merging) {
    trace("utlsort_api_return_record_merge");
    int st = return_record_merge(c, record, length);
    if (st != kSortSuccess && st != kSortNoMore) c->error = st;
    return st;
  }
  trace("utlsort_api_return_record_btree");
  try {
    order_load(c);
  } catch (const std::bad_alloc&) {
    return c->error = kSortNoMemory;
  }
  if (c->walk >= c->slots.size()) return kSortNoMore;
  const Slot& s = c->slots[c->walk++];
  *record = s.rec;
  *length = s.len;
  ++c->stats.records_returned;
  return kSortSuccess;
}

int utlsort_api_cleanup(UtlsortContext* c) {
  trace("utlsort_api_cleanup");
  if (c != nullptr) {
    close_work_file(c);
    delete c;
  }
  utlsort_log_off();
  return kSortSuccess;
}

int utlsort_set_tmpfile_name(UtlsortContext* c, const char* name) {
  if (c->fd >= 0 || c->stats.runs_created != 0) return 0;
  if (name != nullptr && !c->name_from_caller) {
    c->file_name = name;
    c->name_from_caller = true;
  }
  return kSortSuccess;
}

uint32_t utlsort_run_count(const UtlsortContext* c) { return static_cast<uint32_t>(c->runs.size()); }

void utlsort_stats(const UtlsortContext* c, UtlsortStats* out) {
  *out = c->stats;
  std::snprintf(out->work_file_name, sizeof out->work_file_name, "%s", c->file_name.c_str());
}

int utlsort_status_text(int status, const char** text) {
  static const struct {
    int code;
    const char* text;
  } kTexts[] = {
      {1, "Success"},
      {2, "SORT Error - No more sorted records"},
      {4, "SORT Error - No more space for records available"},
      {6, "SORT Error - No more branch structures available"},
      {8, "SORT Error - No more copy record structures available"},
      {10, "SORT Error - No more merges to do"},
      {12, "SORT Error - Split at Level 1 occured"},
      {14, "SORT Error - Leaf does not contain branch pointer"},
      {16, "SORT Error - Record pointer not ZERO"},
      {18, "SORT Error - Insufficient Memory for allocation"},
      {20, "SORT Error getting Working Set Size"},
      {22, "SORT Error opening temporary file"},
      {24, "SORT Error doing seek in temporary file"},
      {26, "SORT Error reading from temporary file"},
      {28, "SORT Error - End of list in temporary file"},
      {30, "SORT Error writing to temporary file"},
  };
  for (const auto& t : kTexts)
    if (t.code == status) {
      *text = t.text;
      return 1;
    }
  return 0;
}

int utlsort_log_on(const char* file_name) {
  TraceLog& log = trace_log();
  {
    std::lock_guard<std::mutex> lock(log.mutex);
    if (log.fd < 0) {
      int fd = -1;
      if (file_name == nullptr || platform::private_file_open(file_name, true, &fd) != 0) return 0;
      log.fd = fd;
      log.on.store(true, std::memory_order_release);
      log.name = file_name;
      log.counts.clear();
      memory_figures(log.start);
      char text[256];
      std::snprintf(text, sizeof text,
                    "Memory Stats at LogOn:\n   Start Avail Pagefile: %10d\n   Start Avail Virtual : %10d\n"
                    "   Start Total Virtual : %10d\n",
                    static_cast<int>(log.start[0]), static_cast<int>(log.start[1]), static_cast<int>(log.start[2]));
      trace_line(log, text);
      return 1;
    }
  }
  sortimpl::trace("utlsort_log_on");
  return 1;
}

void utlsort_log_off() {
  TraceLog& log = trace_log();
  if (!log.on.load(std::memory_order_acquire)) return;
  sortimpl::trace("utlsort_log_off");
  std::lock_guard<std::mutex> lock(log.mutex);
  uint64_t end[3];
  memory_figures(end);
  char text[512];
  std::snprintf(text, sizeof text,
                "Memory Stats at LogOff:\n   Start Avail Pagefile: %10d\n   End Avail Pagefile: %10d\n"
                "   Start Avail Virtual : %10d\n   End Avail Virtual : %10d\n"
                "   Start Total Virtual : %10d\n   End Total Virtual : %10d\n",
                static_cast<int>(log.start[0]), static_cast<int>(end[0]), static_cast<int>(log.start[1]),
                static_cast<int>(end[1]), static_cast<int>(log.start[2]), static_cast<int>(end[2]));
  trace_line(log, text);
  platform::private_file_close(log.fd);
  log.fd = -1;
  log.on.store(false, std::memory_order_release);
}

}  // namespace tv::kdx
