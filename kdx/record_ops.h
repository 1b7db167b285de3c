// Record operations on an open file: add, read by record pointer, rewrite,
// delete, find by key, step through records in key or physical order, the
// record locks of shared files with the pending-lock rule, and the key-flag and
// auto-sequence settings. Each entry point is one engine operation (the file's
// operation lock held, its code recorded) and keeps every key in step with the
// data. Callers: extracts, the record-file channel, structures, tools, tests.
// Thread-safety: one thread per context; processes serialise on the operation
// lock and, between operations, on record locks (mode 1 only).
//
// Record locks: reading, finding and stepping leave the record delivered locked
// on a file open in mode 1 (the pending lock); the next add, find, step or read
// releases it first; rewrite and delete need it held (128 otherwise).
#pragma once

#include <cstdint>
#include <vector>

#include "kdx/context.h"
#include "kdx/key_bucket.h"
#include "kdx/recptr.h"

namespace tv::kdx {

// Operation codes of the record operations (recorded by the bracket; also the
// reasons of record locks).
enum KdxRecOpCode : int16_t {
  KDX_OP_FINDPRIMARYLOCK = 16,
  KDX_OP_CLRKEYFLAGS = 18,
  KDX_OP_GETKEYFLAGS = 19,
  KDX_OP_SETKEYFLAGS = 20,
  KDX_OP_PUT = 21,
  KDX_OP_DELETE = 22,
  KDX_OP_DELETEBYKEY = 23,
  KDX_OP_PHYSFIRST = 24,
  KDX_OP_FINDBYKEY = 25,
  KDX_OP_KEYFIRST = 26,
  KDX_OP_PHYSLAST = 27,
  KDX_OP_KEYLAST = 28,
  KDX_OP_PHYSNEXTRETRY = 29,
  KDX_OP_PHYSNEXT = 30,
  KDX_OP_KEYNEXT = 31,
  KDX_OP_PHYSPREV = 32,
  KDX_OP_KEYPREV = 33,
  KDX_OP_READPTR = 34,
  KDX_OP_UPDATE = 35,
  KDX_OP_PUTORUPDATE = 36,
  KDX_OP_LOCKWAIT = 48,
};

// Context flag bits of the record operations.
inline constexpr uint32_t KDX_CF_NOAUTOSEQ = 1u << 30;   // do not assign auto-sequence values

// Adds a record (padded with zeros to minrecsize, or to inirecsize for
// fixed-length files). *rp receives its pointer. 1; 66 duplicate (nothing
// stored; ctx->dup_key_name names the key); 102, 104; a lower status, after the
// stored data and any key entries made were removed again.
[[nodiscard]] KDX_STATUS kdx_put_record(kdxctx_def* ctx, kdxrecptr_def* rp, const void* data, uint32_t len);
// The record as an add stores it (the padding above) in *out: 1, or 102 for a
// fixed-length file's record longer than its length. The bulk load pads so.
[[nodiscard]] KDX_STATUS kdx_record_padded(const kdxctx_def* ctx, const void* data, uint32_t len,
                                           std::vector<uint8_t>* out);
// Notes a stored record's length in the prologue's largest and smallest sizes.
void kdx_record_note_sizes(kdxctx_def* ctx, uint32_t len);
// Reads the record at rp (locking it in mode 1). 1; 8 short buffer (first bytes
// delivered, *len the full length); 100, 110; a read status.
[[nodiscard]] KDX_STATUS kdx_read_recptr(kdxctx_def* ctx, const kdxrecptr_def* rp, uint32_t cap, void* buf,
                                         uint32_t* len);
// Rewrites the record at rp. 1; 128 not locked (mode 1); 74 a no-change key
// changed; 66 a no-duplicates key would repeat; a lower status. A failure leaves
// data and every key as they were (replaced key entries are put back in
// reverse order).
[[nodiscard]] KDX_STATUS kdx_update_record(kdxctx_def* ctx, const kdxrecptr_def* rp, const void* data, uint32_t len);
// Deletes the record at rp with its key entries. 1; 128; 110; a lower status.
[[nodiscard]] KDX_STATUS kdx_delete_record(kdxctx_def* ctx, const kdxrecptr_def* rp);
// Deletes the first record whose key `keynum` equals keyval (value bytes of the
// key's size). 68 none, 108 an empty file.
[[nodiscard]] KDX_STATUS kdx_delete_by_key(kdxctx_def* ctx, const void* keyval, uint32_t keynum);
// Adds the record, or rewrites the record whose key 1 equals it (key 1 without
// duplicates).
[[nodiscard]] KDX_STATUS kdx_put_or_update(kdxctx_def* ctx, kdxrecptr_def* rp, const void* data, uint32_t len);

// Keyed navigation: find the first record at or after keyval (code 25), first
// (26), last (28), next (31) and previous (33) from *pos. Each locks and reads
// the record found and retries from its position when the record vanished while
// a lock was waited for. 1 with *rp, *pos and the record; 108 at the end; 62 bad
// key; 8 short buffer; a lower status (never turned into 108 or 110).
[[nodiscard]] KDX_STATUS kdx_find_by_key(kdxctx_def* ctx, kdxrecptr_def* rp, uint32_t cap, void* buf, uint32_t* len,
                                         kdxkeyptr_def* pos, const void* keyval, uint32_t keynum);
[[nodiscard]] KDX_STATUS kdx_key_step(kdxctx_def* ctx, int16_t code, kdxrecptr_def* rp, uint32_t cap, void* buf,
                                      uint32_t* len, kdxkeyptr_def* pos, uint32_t keynum);
// Physical navigation: first (24), last (27), next (29) and previous (32) from
// *rp, in the chain of data buckets and by slot. 1 with *rp and the record; 108.
[[nodiscard]] KDX_STATUS kdx_phys_step(kdxctx_def* ctx, int16_t code, kdxrecptr_def* rp, uint32_t cap, void* buf,
                                       uint32_t* len);

// Takes the record lock of rp (mode 1 only; 7 otherwise): 3 at the first try, 1
// after a wait (the operation lock was given up meanwhile); the pointer becomes
// the pending lock. REQUIRES: called at the end of an operation bracket, which
// it ends.
[[nodiscard]] KDX_STATUS kdx_lock_record(kdxctx_def* ctx, const kdxrecptr_def* rp, int16_t code);
// Releases the pending record lock.
void kdx_release_pending(kdxctx_def* ctx);

// Exact reads, for the record journal: a journaled read must stand in the
// journal where it was made, since its replay positions and locks again at
// that point. While ctx->read_exact is set, a read (by pointer, key or
// physical order) that locks its record positions once more in the bracket
// it reads the record in, and starts over when that gives another record (the
// first positioning was made before the lock and any wait for it); and a read
// that delivers a record leaves that bracket open (ctx->read_kept), so no
// writer comes between the read and its journal record. The caller appends
// the record and then ends the bracket with kdx_end_kept_read. Every read
// entry point ends a kept bracket first.
void kdx_end_kept_read(kdxctx_def* ctx);

// Key flags: clear bits (18), get (19), set bits (20); 62 bad key.
[[nodiscard]] KDX_STATUS kdx_clear_key_flags(kdxctx_def* ctx, uint32_t keynum, uint32_t bits);
[[nodiscard]] KDX_STATUS kdx_get_key_flags(kdxctx_def* ctx, uint32_t keynum, uint32_t* flags);
[[nodiscard]] KDX_STATUS kdx_set_key_flags(kdxctx_def* ctx, uint32_t keynum, uint32_t bits);
// The next auto-sequence value of an auto-sequence key (nothing for others).
[[nodiscard]] KDX_STATUS kdx_set_autoseq(kdxctx_def* ctx, uint32_t keynum, uint32_t value);

// The name of the key that refused the last duplicate ("" when none).
[[nodiscard]] const char* kdx_dup_key_name(const kdxctx_def* ctx);

}  // namespace tv::kdx
