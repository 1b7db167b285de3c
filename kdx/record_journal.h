// The record journal of a file opened with the journal flag (0x40): a companion
// record file ("<name>.KDX_JNL", no keys) into which every journaled operation
// on the file is appended as one record once it finished, by every process that
// has the file open with the flag. With a copy of the file taken before the
// journal began, replaying the journal (journal_replay.h) rebuilds the file as
// it was at the last journaled operation.
// Callers: programs and tools that open files with the flag, kdxreplay, tests.
// Thread-safety: one thread per context; processes append to one journal under
// the journal file's own operation lock.
//
// Protocol (code cites these numbers):
//  (1) A record is appended only after its operation finished on the file, and
//      never for an operation that failed: the journal never names an
//      operation the file lacks.
//  (2) Adds, updates and deletes append while their own operation bracket is
//      still open (the file's operation lock held, the operation log not yet
//      committed): journal order is the order the operations changed the file,
//      and a process killed before its record reached the journal leaves the
//      change undone by the next opener (docs/durability.md).
//  (3) A failed append fails the operation's report: the caller sees the
//      journal's status, never a success the journal does not hold.
//  (4) The journal is created under the file's operation lock, so two first
//      openers never both make it (creation replaces a file), and under a
//      name of its own, renamed into place when whole, so an opener never
//      meets it half-made.
//  (5) Reads (by pointer and extract reads) are exact (record_ops.h): the
//      record is found, locked and read in one shared bracket, which stays
//      open until the read's record is appended. No writer comes between the
//      read and its record, so the replay, which finds and locks again at
//      the record's place, finds the record the read found. (A read journaled
//      after others' changes that came while it waited for its lock found,
//      on replay, a record another context held: its update failed with 128.)
//
// Journal record (little-endian, stored -- never renumber): a 32-byte header
// {length u32, type u32, context identity u64, pid u32, tick u64 (ms, upper
// half 0), zero u32}, then the data of its type (kdxjnl_type below); the
// length is a multiple of 4.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "kdx/context.h"
#include "kdx/recptr.h"

namespace tv::kdx {

// Journal record types (JNL_TYPE). Stored -- never renumber.
enum JNL_TYPE : uint32_t {
  JNL_FILE_OPEN = 1,
  JNL_RECORD_ADD = 2,
  JNL_RECORD_READ_RECPTR = 3,
  JNL_EXTRACT_INIT = 4,
  JNL_EXTRACT_READ = 5,
  JNL_RECORD_UPDATE = 6,
  JNL_FLUSH_DATA_FULL = 7,
  JNL_FILE_UNLOCK = 8,
  JNL_REC_UNLOCK = 9,
  JNL_REC_UNLOCKALL = 10,
  JNL_FILE_CLOSE = 11,
  JNL_RECORD_DELETE = 12,
};
inline constexpr uint32_t kJnlTypeCount = 12;

// Header offsets.
namespace jnl_off {
inline constexpr uint32_t kLength = 0;
inline constexpr uint32_t kType = 4;
inline constexpr uint32_t kContext = 8;
inline constexpr uint32_t kPid = 16;
inline constexpr uint32_t kTick = 20;
inline constexpr uint32_t kZero = 28;
inline constexpr uint32_t kData = 32;
}  // namespace jnl_off

// One journal record being built or read: its bytes, header first.
struct kdxjnl_def {
  std::vector<uint8_t> bytes;
};

// Journal file name: the extension of the last name component (from its last
// '.') replaced by ".KDX_JNL"; a name without extension gets ".KDX_JNL" added.
[[nodiscard]] std::string kdx_jnl_name(const char* file_name);

// Allocates a record of `length` bytes rounded up to 4, zeroed, with its header
// filled (this process's id, the tick now).
void kdx_jnl_alloc(kdxjnl_def* rec, uint32_t type, uint32_t length, uint64_t context_identity);
// Opens the context's journal (mode 1), creating it when it does not exist
// (4). 1, or the failure (the context then has no journal).
[[nodiscard]] KDX_STATUS kdx_jnl_open(kdxctx_def* ctx);
// Appends the record to the context's journal as one record and remembers the
// journal's record count in ctx->journal_seq; the record is emptied. 1, or the
// add's failure; 26 when the context has no journal.
[[nodiscard]] KDX_STATUS kdx_jnl_write(kdxctx_def* ctx, kdxjnl_def* rec);
// True while the context keeps a journal.
[[nodiscard]] bool kdx_jnl_active(const kdxctx_def* ctx);

// Little-endian field access of journal records.
uint32_t kdx_jnl_u32(const uint8_t* p);
uint64_t kdx_jnl_u64(const uint8_t* p);
void kdx_jnl_put_u32(uint8_t* p, uint32_t v);
void kdx_jnl_put_u64(uint8_t* p, uint64_t v);

// The journaling entry points. Each performs the engine operation of the same
// name (record_ops.h, extract.h, open_close.h) and, when the context has a
// journal and the operation succeeded, appends its record (1)-(3). Statuses are
// the operation's, or the append's failure after a successful operation.
namespace jnl {

// Opens the file; with KDX_OPEN_JOURNAL also its journal, journaling FILE_OPEN
// with the file's full path. A journal that cannot be opened or written gives
// its status while the file stays open, without a journal, in *out.
[[nodiscard]] KDX_STATUS kdx_open_journaled(kdxctx_def** out, const char* name, uint32_t open_flags,
                                            int64_t cache_size);
[[nodiscard]] KDX_STATUS kdx_add_record(kdxctx_def* ctx, kdxrecptr_def* rp, const void* data, uint32_t len);
[[nodiscard]] KDX_STATUS kdx_read_recptr(kdxctx_def* ctx, const kdxrecptr_def* rp, uint32_t cap, void* buf,
                                         uint32_t* len);
[[nodiscard]] KDX_STATUS kdx_update_record(kdxctx_def* ctx, const kdxrecptr_def* rp, const void* data,
                                           uint32_t len);
[[nodiscard]] KDX_STATUS kdx_remove_record(kdxctx_def* ctx, const kdxrecptr_def* rp);
[[nodiscard]] KDX_STATUS kdx_extract_init(kdxctx_def* ctx, uint8_t number, uint32_t keynum, int32_t direction,
                                          int32_t match, uint32_t lowlen, const void* low, uint32_t highlen,
                                          const void* high);
// When the extract ends (any failure) REC_UNLOCKALL is journaled as well.
[[nodiscard]] KDX_STATUS kdx_extract_read(kdxctx_def* ctx, uint8_t number, kdxrecptr_def* rp, uint32_t cap,
                                          void* buf, uint32_t* len);
// The cache written and the file forced (kdx_flush_and_sync).
[[nodiscard]] KDX_STATUS kdx_flush_journaled(kdxctx_def* ctx);
// Ends one level of the explicit file lock (kdx_file_lock, not journaled): 44
// when the file is not locked.
[[nodiscard]] KDX_STATUS kdx_file_unlock(kdxctx_def* ctx);
// Releases the record lock of rp, or every record lock of the context.
[[nodiscard]] KDX_STATUS kdx_unlock_record(kdxctx_def* ctx, const kdxrecptr_def* rp);
[[nodiscard]] KDX_STATUS kdx_unlock_all(kdxctx_def* ctx);
// Journals FILE_CLOSE, closes the journal, then the file. The file's close
// status, else the journal's failure.
KDX_STATUS kdx_close_journaled(kdxctx_def* ctx);

}  // namespace jnl
}  // namespace tv::kdx
