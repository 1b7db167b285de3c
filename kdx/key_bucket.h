// Keys of a record file: the key bucket layout, the key path a search leaves
// behind, the descent from the root, the walks over the leaf level, the insert
// with bucket splits and new roots, and the delete that frees emptied buckets.
// Callers: record operations, extracts, create, the tools' checker.
// Thread-safety: per context (one thread at a time). Every call that changes a
// key runs inside an operation bracket (kdx_op_begin, the operation lock); key
// buckets take no lock of their own.
//
// Invariants of a key (the checker tests them):
//  (1) in a bucket freeoff <= keyoff; entries fill 128..freeoff with no gap;
//      keyoff + 4 * numptr is the bucket size;
//  (2) the offset array is in kdx_key_compare_dup order;
//  (3) an entry above the leaves carries the key buffer of the lowest leaf entry
//      below it;
//  (4) each level is a circular doubly linked list in key order; the leaf list
//      runs through the key definition block (its links: first and last leaf);
//  (5) only the root of an empty key has numptr 0.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "kdx/context.h"
#include "kdx/key_compare.h"
#include "kdx/recptr.h"

namespace tv::kdx {

// Key bucket header, 128 bytes; entries follow from offset 128, the offset array
// sits at keyoff at the end of the bucket. Stored -- never move a field.
struct kdxkeybkt_def {
  kdxid_def ident;             // 0: type 5; links: neighbours on the level
  dskmemptr_def keydefptr;     // 64: key definition block of this key
  dskmemptr_def freebktptr;    // 68: next free bucket of the key, 0 while in use
  uint32_t freeoff;            // 72: first free byte after the entries (128 when empty)
  uint32_t keyoff;             // 76: offset of the offset array (bucket size when empty)
  uint16_t numptr;             // 80: entries
  uint16_t level;              // 82: 0 leaf, counting up to the root
  uint8_t keynum;              // 84: key number, 1 = primary
  uint8_t reserved1[3];        // 85: zero
  uint32_t keysize;            // 88: keysize of the key definition
  uint8_t reserved2[36];       // 92: zero
};
static_assert(sizeof(kdxkeybkt_def) == 128);
static_assert(offsetof(kdxkeybkt_def, keydefptr) == 64 && offsetof(kdxkeybkt_def, freebktptr) == 68);
static_assert(offsetof(kdxkeybkt_def, freeoff) == 72 && offsetof(kdxkeybkt_def, keyoff) == 76);
static_assert(offsetof(kdxkeybkt_def, numptr) == 80 && offsetof(kdxkeybkt_def, level) == 82);
static_assert(offsetof(kdxkeybkt_def, keynum) == 84 && offsetof(kdxkeybkt_def, keysize) == 88);
inline constexpr uint32_t kKeyEntriesOffset = 128;
// A key entry: the 6-byte key pointer (u32 block, u16 number), then the key
// buffer (record pointer, key value). Entry size = keysize + 6.
inline constexpr uint32_t kKeyPtrSize = 6;
// A bucket with more entries than this is full whatever space it has left.
inline constexpr uint32_t kMaxKeyEntries = 65527;

// A key pointer / position: a bucket block and an entry index. On disk (inside
// key entries) it is 6 bytes; in memory it is this struct.
struct kdxkeyptr_def {
  uint32_t blk;   // bucket block (in a leaf entry: the record's data bucket)
  uint16_t num;   // entry index (in a leaf entry: the record number; above: 0)
};

// The key path: per level the bucket visited and the entry chosen. One per
// context (ctx->keyscan), rebuilt by each descent.
inline constexpr uint16_t kMaxKeyLevels = 64;
// Allocated aligned with a scratch bucket behind it (from kKeyScanScratch) that
// the descent reads upper levels into when the file has no shared cache.
// The last leaf position handed out (by find, first, last, next or previous) is
// kept with its entry, so that a step from it still lands right when the leaf
// changed in between (entries moved, or the bucket was emptied and freed by
// this or another process): the entry is then found again by value.
struct kdxkeyscan_def {
  int32_t size;                         // bytes of the allocation (with the scratch bucket)
  uint16_t maxlevels;                   // numlevels + 2 of the key searched
  uint16_t levels;                      // levels in use
  uint32_t last_key_off;                // offset of the last entry's key buffer in the allocation
  uint32_t last_key_cap;                // bytes there
  kdxkeyptr_def last_pos;               // the last position handed out
  uint8_t last_keynum;                  // its key, 0 = none
  uint8_t upper_equal;                  // 1: the last descent met an upper entry of its very value
  kdxkeyptr_def path[kMaxKeyLevels];    // indexed by level (0 = leaf)
};
inline constexpr uint32_t kKeyScanScratch = 1024;
static_assert(sizeof(kdxkeyscan_def) <= kKeyScanScratch);

// Context flag: sequential load -- a split for an entry going after the last one
// leaves the old bucket 90% full instead of half (set by loaders and restores).
inline constexpr uint32_t KDX_CF_SEQLOAD = 0x20000000u;

// Link kinds of kdx_keybkt_create.
enum KdxKeyBktLink : int { KDX_KBL_FREELIST = 0, KDX_KBL_NEXT = 1, KDX_KBL_NONE = 2 };

// ---- key definitions -----------------------------------------------------------
// kdx_find_keydef (prologue.h) gives the loaded key definition of a key number.
// 62 when the file has no such key, else 1 with *out set.
[[nodiscard]] KDX_STATUS kdx_keydef_get(const kdxctx_def* ctx, uint32_t keynum, kdxkeydef_def** out);
// Re-reads the key definition block when others may write (modes other than 0
// and 3), keeping the in-memory statistics and chain link.
[[nodiscard]] KDX_STATUS kdx_keydef_refresh(kdxctx_def* ctx, kdxkeydef_def* kd);
// Adds the context's key counters into the Key Stats and writes the block.
[[nodiscard]] KDX_STATUS kdx_keydef_write(kdxctx_def* ctx, kdxkeydef_def* kd);

// ---- buckets ---------------------------------------------------------------------
// The offset (*off) of the i-th lowest entry, or the entry itself; 62 when
// i >= numptr.
[[nodiscard]] KDX_STATUS kdx_keybkt_keyptr(const kdxkeybkt_def* bkt, uint32_t i, uint32_t* off);
[[nodiscard]] KDX_STATUS kdx_keybkt_entry(const kdxkeybkt_def* bkt, uint32_t i, const uint8_t** entry);
// Structure check of a key bucket of `kd` (header fields, each offset the start
// of an entry inside 128..freeoff): 1, or 70 "Key is corrupt". Order is not
// checked. (Every read makes a lighter check that keeps all access in bounds.)
[[nodiscard]] KDX_STATUS kdx_keybkt_check(const kdxkeydef_def* kd, const kdxkeybkt_def* bkt);
// Binary search in one bucket, by key value only / by key value and record
// pointer (the key buffer's first 8 bytes). pe->num is the index found or the
// insertion point. 1 found, 68 not found.
[[nodiscard]] KDX_STATUS kdx_keybkt_search(const kdxkeydef_def* kd, const kdxkeybkt_def* bkt, kdxkeyptr_def* pe,
                                           const void* keybuf);
[[nodiscard]] KDX_STATUS kdx_keybkt_search_dup(const kdxkeydef_def* kd, const kdxkeybkt_def* bkt,
                                               kdxkeyptr_def* pe, const void* keybuf);

// ---- search ------------------------------------------------------------------------
// The context's key path (allocated by the first descent), or null.
[[nodiscard]] kdxkeyscan_def* kdx_keyscan(const kdxctx_def* ctx);
// The last position a step or find handed out and its entry, which the next
// step starts from: set aside by a read that positions once more and must be
// able to start that again from where it began (record_ops.cpp).
struct KdxKeyScanMark {
  kdxkeyptr_def pos{};
  uint8_t keynum = 0;          // 0: none remembered
  std::vector<uint8_t> key;    // the entry's key value
};
void kdx_keyscan_mark(const kdxctx_def* ctx, KdxKeyScanMark* out);
void kdx_keyscan_restore(kdxctx_def* ctx, const KdxKeyScanMark& mark);
// Descends from the root to a leaf by key value / by key value and record
// pointer, filling the key path; the leaf is left in ctx->bkt[keynum]. 1 found,
// 68 not found (the leaf path element holds the insertion point), 70 a path
// deeper than the key's numlevels or a bad bucket, or a read status.
[[nodiscard]] KDX_STATUS kdx_key_descend(kdxctx_def* ctx, kdxkeydef_def* kd, const void* keybuf);
[[nodiscard]] KDX_STATUS kdx_key_descend_dup(kdxctx_def* ctx, kdxkeydef_def* kd, const void* keybuf);
// 1 when an entry with the key value of `record` exists in the key, 68 when not.
// (The duplicate test of adds and rewrites.)
[[nodiscard]] KDX_STATUS kdx_key_value_exists(kdxctx_def* ctx, kdxkeydef_def* kd, const void* record);
// The same test, telling in *place_kept whether the path it left (68) is the
// insertion place of the value with any record pointer: true when no upper
// level held an entry of that very value (an entry whose record was deleted
// may stay there as a separator; a descent by value and record pointer could
// then turn the other way). kdx_key_insert_found inserts there.
[[nodiscard]] KDX_STATUS kdx_key_value_test(kdxctx_def* ctx, kdxkeydef_def* kd, const void* record,
                                            bool* place_kept);
// The first leaf entry at or after (key value, *rp) (a zero *rp finds the first
// of equal values). 1 with *rp and *pos set; 108 past the last entry; 62 bad key.
[[nodiscard]] KDX_STATUS kdx_key_find_ge(kdxctx_def* ctx, kdxrecptr_def* rp, kdxkeyptr_def* pos,
                                         const void* keyval, uint32_t keynum);
// An entry of key 1 equal to the value: 1 with *rp set, 68 none.
[[nodiscard]] KDX_STATUS kdx_find_by_primary(kdxctx_def* ctx, kdxrecptr_def* rp, const void* keyval);
// Lowest / highest entry of a key: 1 with *rp and *pos set, 108 when empty.
[[nodiscard]] KDX_STATUS kdx_key_first(kdxctx_def* ctx, kdxrecptr_def* rp, kdxkeyptr_def* pos, uint32_t keynum);
[[nodiscard]] KDX_STATUS kdx_key_last(kdxctx_def* ctx, kdxrecptr_def* rp, kdxkeyptr_def* pos, uint32_t keynum);
// The entry after / before a leaf position: 1 with *rp and *pos moved, 108 at
// the end, 70 when a bucket on the way is no key bucket.
[[nodiscard]] KDX_STATUS kdx_key_next(kdxctx_def* ctx, kdxrecptr_def* rp, kdxkeyptr_def* pos, uint32_t keynum);
[[nodiscard]] KDX_STATUS kdx_key_prev(kdxctx_def* ctx, kdxrecptr_def* rp, kdxkeyptr_def* pos, uint32_t keynum);
// Moves *pos to entry 0 of the leaf after bkt (read into bkt); 108 at the end
// of the chain or when that leaf is empty.
[[nodiscard]] KDX_STATUS kdx_key_next_bucket(kdxctx_def* ctx, const kdxkeydef_def* kd, kdxkeyptr_def* pos,
                                             kdxkeybkt_def* bkt);
// The key buffer (record pointer, key value) at a leaf position that the last
// search or walk of this key left in ctx->bkt[keynum]; null when the position is
// not the bucket held or the index is out of range.
[[nodiscard]] const uint8_t* kdx_key_at(const kdxctx_def* ctx, uint32_t keynum, const kdxkeyptr_def* pos);

// ---- insert ------------------------------------------------------------------------
// REQUIRES (all of this group and the delete group): the file writable and an
// operation bracket open (44 otherwise).
// Inserts the entry of one record / a ready key buffer. 1 (also when the very
// entry is already there in a key that allows duplicates), 66 when the very
// entry (value and record pointer) is there in a no-duplicates key
// (ctx->dup_key_name names the key), or a lower status. The value held by
// another record is the caller's test before it stores anything
// (kdx_key_value_exists), as adds and rewrites make it.
[[nodiscard]] KDX_STATUS kdx_key_insert(kdxctx_def* ctx, kdxkeydef_def* kd, const kdxrecptr_def* rp,
                                        const void* record);
[[nodiscard]] KDX_STATUS kdx_key_insert_entry(kdxctx_def* ctx, kdxkeydef_def* kd, const void* keybuf);
// The insert of an add into a no-duplicates key without a descent of its own:
// at the place kdx_key_value_test left with 68 and *place_kept. REQUIRES: since
// that test, no key of ctx searched or changed (storing the record's data in
// between is fine). Statuses as kdx_key_insert.
[[nodiscard]] KDX_STATUS kdx_key_insert_found(kdxctx_def* ctx, kdxkeydef_def* kd, const kdxrecptr_def* rp,
                                              const void* record);
// The in-bucket insert at the path's index of `level` (the bucket written);
// the split of a full bucket and the insert, 72 on success.
[[nodiscard]] KDX_STATUS kdx_keybkt_insert(kdxctx_def* ctx, kdxkeydef_def* kd, kdxkeybkt_def* bkt, uint32_t level,
                                           const kdxkeyptr_def* kp, const void* keybuf);
// The split hands the separator for the level above to the caller: the new
// bucket's key pointer (*sep_kp) and lowest key buffer (sep_keybuf, keysize bytes).
[[nodiscard]] KDX_STATUS kdx_keybkt_split(kdxctx_def* ctx, kdxkeydef_def* kd, kdxkeybkt_def* bkt, uint32_t level,
                                          const kdxkeyptr_def* kp, const void* keybuf, kdxkeyptr_def* sep_kp,
                                          void* sep_keybuf);
// Rewrites the lowest-key copies above `level` along the path with keybuf.
[[nodiscard]] KDX_STATUS kdx_key_fix_first(kdxctx_def* ctx, kdxkeydef_def* kd, uint32_t level, const void* keybuf);
// A bucket for `level` from the key's free list (growing the file when empty),
// read into bkt (keybktsize blocks, aligned).
[[nodiscard]] KDX_STATUS kdx_keybkt_new(kdxctx_def* ctx, kdxkeydef_def* kd, kdxkeybkt_def* bkt, uint16_t level);
// One new empty key bucket at the end of the file in bkt, written at once.
[[nodiscard]] KDX_STATUS kdx_keybkt_create(kdxctx_def* ctx, kdxkeydef_def* kd, kdxkeybkt_def* bkt, int link_kind);
// Key buckets for m expected records onto the key's free list; the key
// definition is written.
[[nodiscard]] KDX_STATUS kdx_keybkt_preallocate(kdxctx_def* ctx, kdxkeydef_def* kd, uint32_t m);
// The root of a new key (numlevels 0 -> 1, an empty leaf chained through the key
// definition); the key definition is written.
[[nodiscard]] KDX_STATUS kdx_key_new_root(kdxctx_def* ctx, kdxkeydef_def* kd);
// The empty leaf root of a new key (numlevels 0) laid out on block blk and
// linked with its definition, for the file's creation, which writes both.
void kdx_keybkt_init_root(kdxkeydef_def* kd, kdxkeybkt_def* root, uint32_t blk);

// ---- delete ------------------------------------------------------------------------
// Removes the entry of (record pointer, record) / of a ready key buffer: 1, 68
// when it does not exist (nothing changes), or a lower status.
[[nodiscard]] KDX_STATUS kdx_key_delete(kdxctx_def* ctx, kdxkeydef_def* kd, const kdxrecptr_def* rp,
                                        const void* record);
[[nodiscard]] KDX_STATUS kdx_key_delete_entry(kdxctx_def* ctx, kdxkeydef_def* kd, const void* keybuf);
// Replaces the entry of the old record by that of the new one: 1; 68 (62) when
// the old entry is missing; on a failed insert the old entry is put back and the
// insert's status returned.
[[nodiscard]] KDX_STATUS kdx_key_replace(kdxctx_def* ctx, kdxkeydef_def* kd, const kdxrecptr_def* rp,
                                         const void* old_record, const void* new_record);
// Removes entry pe->num of bkt (written); 78 when the bucket became empty and
// was freed; 62 when the index is out of range.
[[nodiscard]] KDX_STATUS kdx_keybkt_delete(kdxctx_def* ctx, kdxkeydef_def* kd, kdxkeybkt_def* bkt,
                                           const kdxkeyptr_def* pe, uint32_t level);
[[nodiscard]] KDX_STATUS kdx_keybkt_free(kdxctx_def* ctx, kdxkeydef_def* kd, kdxkeybkt_def* bkt);
[[nodiscard]] KDX_STATUS kdx_keybkt_unlink(kdxctx_def* ctx, kdxkeydef_def* kd, kdxkeybkt_def* bkt);

}  // namespace tv::kdx
