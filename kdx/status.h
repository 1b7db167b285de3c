// The engine's status codes (KDX_STATUS) and their texts, the translation of an
// engine status into the language's run-time error numbers, and the process-wide
// last-status values the run-time reports read. Odd values are successes, even
// values errors: callers test bit 0, never compare with 1 alone.
// Callers: every engine module, the record-file tools, the record-file channel.
// Thread-safety: the tables are constant; the last-status values are process-wide
// and written without a lock (diagnosis only).
#pragma once

#include <cstddef>
#include <cstdint>

namespace tv::kdx {

using KDX_STATUS = uint32_t;

inline constexpr bool kdx_ok(KDX_STATUS s) { return (s & 1u) != 0; }

// The 106 codes in their fixed order: successes, then 0, then the errors in
// ascending order. Stored and printed by the tools -- never renumber.
#define TV_KDX_STATUS_LIST(X)                                                                   \
  X(SUCCESS, 1, "Successful")                                                                   \
  X(CREATED, 3, "Successfully created object")                                                  \
  X(BADPRIMARYPLG, 5, "Successful - Bad primary prologue")                                      \
  X(LOCKNOTNEEDED, 7, "Successful - Lock Not Necessary")                                        \
  X(NOBACKUPACTIVE, 9, "Successful - No Backup Active")                                         \
  X(REMOVED, 11, "Successful - Removed element")                                                \
  X(GRANTED, 13, "Successful - Lock Granted")                                                   \
  X(GENERIC, 0, "KDX Generic Error")                                                            \
  X(NOMEM, 2, "KDX Error - Insufficient memory to allocate")                                    \
  X(FREEERR, 4, "KDX Error Freeing memory")                                                     \
  X(CRCERR, 6, "KDX Error - CRC Check error")                                                   \
  X(PARTIAL, 8, "KDX Error - Data only paritally read")                                         \
  X(PREALLOC, 10, "KDX Error Pre-allocating space on disk")                                     \
  X(INUSE, 22, "KDX Error - File already opened by someone else")                               \
  X(CREATEERR, 24, "KDX Error creating file")                                                   \
  X(OPENERR, 26, "KDX Error opening file")                                                      \
  X(OPENMODE, 28, "KDX Error with file open mode")                                              \
  X(SEEKERR, 30, "KDX Error doing file seek")                                                   \
  X(READERR, 32, "KDX Error reading from file")                                                 \
  X(WRITEERR, 34, "KDX Error writing to file")                                                  \
  X(DELETEERR, 36, "KDX Error deleting file")                                                   \
  X(BADFILESPEC, 38, "KDX Error - Bad Filespec")                                                \
  X(LOCKERR, 40, "KDX Error locking file")                                                      \
  X(UNLOCKERR, 42, "KDX Error unlocking file")                                                  \
  X(NOTLOCKED, 44, "KDX Error - Operation attempted without locking file first")                \
  X(CORRUPT, 46, "KDX Error - File is CORRUPT")                                                 \
  X(FILELOCKTMO, 48, "KDX Error - File Lock Timed Out")                                         \
  X(TOOMANYSEGS, 50, "KDX Error - Too many record update segments")                             \
  X(KEYOVERLAP, 52, "KDX Error - Existing key overlaps attempted record update speficication") \
  X(RECUPDERR, 54, "KDX Error - Record Update Error")                                           \
  X(COPYERR, 56, "KDX Error - File Copy Error")                                                 \
  X(BADKEYDEF, 60, "KDX Error - Invalid key definition")                                        \
  X(BADKEYNUM, 62, "KDX Error - Bad key number")                                                \
  X(BADKEYSEG, 64, "KDX Error - Invalid key segment definition")                                \
  X(DUPKEY, 66, "KDX Error - Duplicate key not allowed")                                        \
  X(KEYNOTFOUND, 68, "KDX Error - Requested key value not found")                               \
  X(KEYCORRUPT, 70, "KDX Error - Key is corrupt")                                               \
  X(KEYSPLIT, 72, "KDX Error - Key Bucket split occured")                                       \
  X(KEYCHANGE, 74, "KDX Error - Key changed not allowed")                                       \
  X(KEYBADPTR, 76, "KDX Error - Key record pointer has incorrect bucket pointer")               \
  X(KEYEMPTY, 78, "KDX Error - Key Bucket empty")                                               \
  X(DATAFULL, 80, "KDX Error - Data bucket is full")                                            \
  X(DATABADPTR, 82, "KDX Error - Data record pointer has incorrect bucket pointer")             \
  X(DATACORRUPT, 84, "KDX Error - Data corrupt")                                                \
  X(TRUNCATED, 86, "KDX Error - Data Truncated")                                                \
  X(BADRECNUM, 100, "KDX Error - Invalid record number")                                        \
  X(RECTOOBIG, 102, "KDX Error - Record too large for file")                                    \
  X(RECTOOSMALL, 104, "KDX Error - Record too small for file")                                  \
  X(PIECETOOBIG, 106, "KDX Error - Current piece of record too big for bucket")                 \
  X(NOMORE, 108, "KDX Error - No more records")                                                 \
  X(DELETED, 110, "KDX Error - record was deleted")                                             \
  X(BADEXTRACT, 112, "KDX Error - Extract number specified was invalid")                        \
  X(RNF, 116, "KDX Error - Record Not Found")                                                   \
  X(RLKERR, 118, "KDX Error - Record Lock Error")                                               \
  X(RULKERR, 120, "KDX Error - Record Unlock Error")                                            \
  X(RLKTMO, 122, "KDX Error - Record Lock Timeout")                                             \
  X(RLKALREADY, 124, "KDX Error - Record Already Locked")                                       \
  X(RLKPENDING, 126, "KDX Error - Record Lock Pending")                                         \
  X(RNOTLOCKED, 128, "KDX Error - Record NOT Locked")                                           \
  X(FDLOPEN, 130, "KDX Error - Error opening the FDL file")                                     \
  X(FDLCONTEXT, 132, "KDX Error - FDL line appeared in wrong context")                          \
  X(FDLSYNTAX, 134, "KDX Error - FDL syntax error")                                             \
  X(NOTIDX, 140, "KDX Error - RMS File NOT Indexed Sequential")                                 \
  X(SORTCORRUPT, 142, "KDX Error - SORT was corrupt")                                           \
  X(RLKNOTFOUND, 144, "KDX Error - Record Lock Not Found")                                      \
  X(NOTLOCAL, 150, "KDX Error - Disk not local")                                                \
  X(CACHEALLOC, 152, "KDX Error - Allocating global memory for cache")                          \
  X(NEVERCACHED, 154, "KDX Error - Requested data is never caches")                             \
  X(NOTINCACHE, 156, "KDX Error - Entry not found in cache")                                    \
  X(CACHEFULL, 158, "KDX Error - no free space in cache for new data")                          \
  X(EVENTERR, 160, "KDX Error - Event failure")                                                 \
  X(SYNCERR, 162, "KDX Error - Syncronization failure")                                         \
  X(CACHENOTLOADED, 164, "KDX Error - Cache Not Loaded")                                        \
  X(CACHELOCKED, 166, "KDX Error - Cache Locked")                                               \
  X(CACHEREADONLY, 168, "KDX Error - Cache Write attempted when READONLY open")                 \
  X(COMPRESSERR, 170, "KDX Error - Failed to compress buffer")                                  \
  X(DECOMPRESSERR, 172, "KDX Error - Failed to decompress buffer")                              \
  X(BACKUPNOTACTIVE, 174, "KDX Error - Backup NOT active")                                      \
  X(NOBACKUPBKTS, 176, "KDX Error - No Backup Buckets to do")                                   \
  X(BACKUPSTARTED, 178, "KDX Error - Backup ALREADY started")                                   \
  X(SPINLOCKERR, 180, "KDX Error - Failure to acquire spinlock")                                \
  X(NOPROCESS, 182, "KDX Error - No Such Process")                                              \
  X(NOTHREAD, 184, "KDX Error - No Such Thread")                                                \
  X(BACKUPOPENED, 186, "KDX Error - Backup Opened ALREADY")                                     \
  X(BADBLKSIZE, 190, "KDX Error - Bad Block Size")                                              \
  X(BADBLKNUM, 192, "KDX Error - Bad Block Number")                                             \
  X(BADBKTTYPE, 194, "KDX Error - Bad Bucket Type")                                             \
  X(OTHER, 196, "KDX Error - OTHER")                                                            \
  X(SORTGENERIC, 200, "KDX SORT Error - Base Generic Error")                                    \
  X(SORTNOMORE, 202, "KDX SORT Error - No more sorted records")                                 \
  X(SORTNOSPACE, 204, "KDX SORT Error - No more space for records available")                   \
  X(SORTNOBRANCH, 206, "KDX SORT Error - No more branch structures available")                  \
  X(SORTNOCOPY, 208, "KDX SORT Error - No more copy record structures available")               \
  X(SORTNOMERGE, 210, "KDX SORT Error - No more merges to do")                                  \
  X(SORTSPLIT1, 212, "KDX SORT Error - Split at Level 1 occured")                               \
  X(SORTNOBRPTR, 214, "KDX SORT Error - Leaf does not contain branch pointer")                  \
  X(SORTRECPTR, 216, "KDX SORT Error - Record pointer not ZERO")                                \
  X(SORTNOMEM, 218, "KDX SORT Error - Insufficient Memory for allocation")                      \
  X(SORTWSSIZE, 220, "KDX SORT Error getting Working Set Size")                                 \
  X(SORTOPEN, 222, "KDX SORT Error opening temporary file")                                     \
  X(SORTSEEK, 224, "KDX SORT Error doing seek in temporary file")                               \
  X(SORTREAD, 226, "KDX SORT Error reading from temporary file")                                \
  X(SORTEOL, 228, "KDX SORT Error - End of list in temporary file")                             \
  X(SORTWRITE, 230, "KDX SORT Error writing to temporary file")                                 \
  X(TOOMANYNODES, 232, "KDX error - Too many nodes want to write to this file")                 \
  X(VERSIONS, 234,                                                                              \
    "KDX error - Running incompatible versions of tarvex components (old and new 32 bit "       \
    "versions and or 32 bit and 64 bit versions) at the same time")

namespace ks {
#define TV_KDX_STATUS_CONST(name, value, text) inline constexpr KDX_STATUS name = value;
TV_KDX_STATUS_LIST(TV_KDX_STATUS_CONST)
#undef TV_KDX_STATUS_CONST
}  // namespace ks

// Number of codes in the table (106).
[[nodiscard]] size_t kdx_status_count();
// The longest text including its terminator: a buffer of this size holds any.
inline constexpr size_t kKdxStatusTextMax = 160;

// Copies the status's text with a terminator into buffer (at least
// kKdxStatusTextMax bytes). 1, or 0 with an empty buffer for an unknown status.
[[nodiscard]] KDX_STATUS kdx_status_text(char* buffer, KDX_STATUS status);
// The text itself, or null for an unknown status.
[[nodiscard]] const char* kdx_status_text_of(KDX_STATUS status);

// The run-time error number for an engine status: 0 for an odd status, else the
// first matching pair's partner, 324 (FILEERROR) when none matches. Every call
// also records the status in the last-status values below.
[[nodiscard]] int kdx_status_to_runtime_error(KDX_STATUS status);

// The last engine status handed to kdx_status_to_runtime_error: two 32-bit
// copies for any status, and a 64-bit copy of the last even one.
struct KdxLastStatus {
  uint32_t last[2];
  uint64_t last_error;
};
[[nodiscard]] KdxLastStatus kdx_last_status();

}  // namespace tv::kdx
