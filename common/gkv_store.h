// The cross-process key/value store: 1024 text keys with text values in one named
// shared section, "tv4gl_global_key_value_storage", that every tv4gl process on
// the machine maps. The run timer publishes "label_%08d" and "stack_%08d" keys
// and polls "cmd_%08d" (the "$"-command mailbox); programs read and count values.
// Callers: the application's start-up, the run timer, the system functions.
// Thread and process safety: every operation runs under the store's one
// MinimalSpinlock (owner process and thread in the header; a dead holder's word
// is cleared by a waiter). The per-process mapping is opened once at start-up
// and closed at exit; open/close themselves are not meant to race other calls.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tv::common {

// ---- Shared layout (little-endian; every process maps the same bytes) -------
//
// Header, 44 bytes:
//   offset width field
//   0      u32   magic 0x564B5347 "GSKV", written last by the initialiser
//   4      i32   capacity, 1024
//   8      i32   highest index in use, -1 when none
//   12     u64   64-bit ms tick of the last purge
//   20     24    MinimalSpinlock area (lock word at 20, only 4-byte aligned)
// Entry i at 44 + 2200 * i, 2200 bytes:
//   0      128   key, NUL-terminated, <= 127 chars; first byte 0 = free entry
//   128    u64   reserved, 0
//   136    u64   64-bit ms tick of the last gkv_set
//   144    u32   creator process id
//   148    u32   reserved, 0
//   152    2048  value, NUL-terminated, <= 2047 chars
// The 64-bit tick is CLOCK_MONOTONIC in ms, which all processes of one boot share.

inline constexpr char kGkvSectionName[] = "tv4gl_global_key_value_storage";
inline constexpr uint32_t kGkvMagic = 0x564B5347;  // "GSKV"
inline constexpr int32_t kGkvCapacity = 1024;
inline constexpr size_t kGkvKeySize = 128;
inline constexpr size_t kGkvValueSize = 2048;
inline constexpr uint64_t kGkvPurgeAgeMs = 86'400'000;  // one day

#pragma pack(push, 4)
struct GkvEntry {
  char key[kGkvKeySize];        // NUL-terminated, empty = free
  uint64_t reserved0;           // 0
  uint64_t last_set_tick;       // ms, 64-bit tick of the last gkv_set
  uint32_t creator_pid;         // process that created the entry
  uint32_t reserved1;           // 0
  char value[kGkvValueSize];    // NUL-terminated
};

struct GKVSTORE_DEF {
  uint32_t magic;               // kGkvMagic once initialised
  int32_t capacity;             // 1024
  int32_t highest;              // -1 .. 1023
  uint64_t last_purge_tick;     // ms, 64-bit tick
  uint8_t lock_area[24];        // MinimalSpinlock area
  GkvEntry entries[kGkvCapacity];
};
#pragma pack(pop)

static_assert(sizeof(GkvEntry) == 2200);
static_assert(offsetof(GkvEntry, key) == 0);
static_assert(offsetof(GkvEntry, reserved0) == 128);
static_assert(offsetof(GkvEntry, last_set_tick) == 136);
static_assert(offsetof(GkvEntry, creator_pid) == 144);
static_assert(offsetof(GkvEntry, reserved1) == 148);
static_assert(offsetof(GkvEntry, value) == 152);
static_assert(offsetof(GKVSTORE_DEF, magic) == 0);
static_assert(offsetof(GKVSTORE_DEF, capacity) == 4);
static_assert(offsetof(GKVSTORE_DEF, highest) == 8);
static_assert(offsetof(GKVSTORE_DEF, last_purge_tick) == 12);
static_assert(offsetof(GKVSTORE_DEF, lock_area) == 20);
static_assert(offsetof(GKVSTORE_DEF, entries) == 44);
static_assert(sizeof(GKVSTORE_DEF) == 2'252'844);

// ---- Interface ---------------------------------------------------------------

// Maps the store, creating and initialising it when it does not exist yet. True
// when usable; nothing happens when this process has it mapped already. False
// when the section can be neither created nor attached (another user's object,
// a foreign layout, no memory): the program then runs without the store.
[[nodiscard]] bool gkv_open();
// The same under another section name (tests use their own stores).
[[nodiscard]] bool gkv_open_named(const char* section_name);
// Unmaps the store. The section lives on while other processes map it.
void gkv_close();
// True while this process has the store mapped.
[[nodiscard]] bool gkv_is_open();
// The mapped store (null while closed); for diagnostics and tests.
[[nodiscard]] GKVSTORE_DEF* gkv_view();

// The store's lock. gkv_unlock does nothing unless the calling thread holds it.
// Not re-entrant: no gkv_* call may be made while holding it except gkv_find.
// REQUIRES: the store is open.
void gkv_lock();
void gkv_unlock();

// Index of the entry whose key equals `key` (cut to 127 characters, case counts),
// or -1. REQUIRES: the caller holds the lock.
[[nodiscard]] int gkv_find(const char* key);

// Sets key to value (cut to 127 / 2047 characters), creating the entry when the
// key is new. False when the key is new and all 1024 entries are in use, the key
// is empty (an empty key marks a free entry), or the store is not open.
bool gkv_set(const char* key, const char* value);

// Flag bits of gkv_get: count the value as a decimal integer before the copy.
inline constexpr unsigned kGkvIncrement = 1;
inline constexpr unsigned kGkvDecrement = 2;

// Copies the key's value into out (REQUIRES: 2048 bytes). With a flag the value
// is counted (+1, -1 or both) and written back; a missing key is then created
// with an empty value first. Without flags a missing key gives an empty out and
// false. False also for a null out, a closed store, or a new key with no free entry.
bool gkv_get(const char* key, char* out, unsigned flags);

// Frees the key's entry (a process's own keys at its end). False when the key
// is missing or empty, or the store is closed.
bool gkv_delete(const char* key);

// Copies the whole entry of a key under the lock. False when missing or closed.
bool gkv_get_entry(const char* key, GkvEntry* out);

// From *cursor (0..1024) finds the next entry in use, copies it and sets *cursor
// to its index + 1. At the end sets *cursor to 1024 and returns false; a cursor
// outside 0..1024 returns false at once.
bool gkv_next_entry(int* cursor, GkvEntry* out);

// 1024 in *out when the store is open.
bool gkv_capacity(int* out);

// Clears entries not set for a day whose creator process has ended; does the
// work at most once a day (later calls return true at once). False when closed.
bool gkv_purge();

// Clears the entries whose key is one of the prefixes followed by a process
// id (at least eight decimal digits to its end) of a process that no longer runs: keys a
// process keeps under its own id ("label_%08d" ...) and could not remove
// because it was killed. Returns how many were cleared, -1 when closed.
// A process of another user counts as running.
int gkv_sweep_process_keys(const char* const* prefixes, int count);

// Internal steps, exposed for tests. REQUIRES: the caller holds the lock.
// Frees an entry; the highest index drops by one when it was the highest.
void gkv_clear_entry(int index);
// The lowest free index (extending the highest index by one), or -1 when full.
[[nodiscard]] int gkv_free_index();

// How long a waiter for the store lock waits between checks whether the holder's
// process still lives (15000 ms unless a test shortens it).
void gkv_set_lock_check_period(uint32_t ms);

// Test hook: when set, called with the store lock held at named points of a
// change ("create.unpublished": a new entry filled but its key not yet visible;
// "count.read": a counter read but not yet written back), so crash tests can
// end a process exactly there. Null: none.
extern void (*gkv_test_point)(const char* point);

// The "$"-command mailbox key of a process: "cmd_%08d".
void gkv_command_key(uint32_t pid, char out[kGkvKeySize]);

}  // namespace tv::common
