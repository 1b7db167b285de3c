// Block I/O of a record file: raw transfers of whole 512-byte blocks (retrying
// while another open holds a byte-range lock on the range), block locks by block
// number, the CRC-16 each bucket carries, the header check of a bucket just read,
// and the bucket-level read and write that the rest of the engine uses (through
// the shared cache when the file has one, directly otherwise).
// Callers: every engine module. Thread-safety: per context; the process-wide
// last OS error and lock-wait count are statistics written without a lock.
#pragma once

#include <cstddef>
#include <cstdint>

#include "kdx/context.h"

namespace tv::kdx {

// CRC-16/ARC (reflected 0xA001, initial value 0, no final inversion), continuing
// from `crc`.
[[nodiscard]] uint16_t kdx_crc16(const void* data, size_t length, uint16_t crc = 0);
// The CRC of a bucket in the given mode (KDX_CRCMODE_FAST: bytes 0-127 then the
// last 128; else the whole bucket), computed with crc16 taken as 0.
[[nodiscard]] uint16_t kdx_bucket_crc(const kdxid_def* bucket, uint32_t crcmode);

// Raw transfers of count blocks from block first (file offset (first-1)*512).
// 30 seek (block 0), 32 read, 34 write, 2 no aligned temporary; a lock conflict
// is retried every 100 ms, ending in 122 once the sleeps reach the context's
// time-out (without one it retries without end). A read past the end of the
// file is 32. Failures keep errno, block and count in the context.
[[nodiscard]] KDX_STATUS kdx_raw_read(kdxctx_def* ctx, void* buffer, uint32_t first, uint32_t count);
[[nodiscard]] KDX_STATUS kdx_raw_write(kdxctx_def* ctx, const void* buffer, uint32_t first, uint32_t count);
// The same without the retry: 40 on a lock conflict.
[[nodiscard]] KDX_STATUS kdx_raw_read_noretry(kdxctx_def* ctx, void* buffer, uint32_t first, uint32_t count);
[[nodiscard]] KDX_STATUS kdx_raw_write_noretry(kdxctx_def* ctx, const void* buffer, uint32_t first,
                                               uint32_t count);

// Block locks: the lock of block n is bytes [n*512, n*512 + 511] (one block above
// the block's own data, as every program of the system locks it). Lock waits
// (1, or 0 with errno kept); try answers 1 granted, 0 not; unlock 1 or 42.
[[nodiscard]] KDX_STATUS kdx_lock_block(kdxctx_def* ctx, uint32_t n);
[[nodiscard]] KDX_STATUS kdx_try_lock_block(kdxctx_def* ctx, uint32_t n);
KDX_STATUS kdx_unlock_block(kdxctx_def* ctx, uint32_t n);
// The file lock (block 1) nests per context: only the outermost lock and unlock
// reach the system.
[[nodiscard]] KDX_STATUS kdx_lock_file(kdxctx_def* ctx);
KDX_STATUS kdx_unlock_file(kdxctx_def* ctx);

// Stamps revdate and the CRC of a bucket about to be written.
void kdx_crc_stamp(const kdxctx_def* ctx, kdxid_def* bucket);
// 1 when the stored CRC matches (or skip, or the bucket says no CRC); 6 otherwise.
[[nodiscard]] KDX_STATUS kdx_crc_check(const kdxid_def* bucket, bool skip);
// Header and CRC check of a bucket just read from block `expected`: 192 wrong
// block number, 194 bad type, 190 larger than the prologue's maxbktsize, 6 CRC.
// Every field is checked before the CRC, which reads only blksize bytes when
// blksize fits the `available` bytes read (else 190).
[[nodiscard]] KDX_STATUS kdx_check_bucket(const kdxctx_def* ctx, uint32_t expected, const kdxid_def* bucket,
                                          bool skip_crc, size_t available);

// Direct bucket transfers (no cache): read and check; stamp and write (34 for a
// read-only open; a success raises the context's pending flush count). The
// cache module counts its own direct paths on top of these. A write of
// `head_blocks` (not 0) puts only the bucket's first blocks on the disk, the
// stamp still made over the whole image: for a caller whose disk already holds
// the rest of the image's bytes (a new free bucket's zeros past the file's end).
[[nodiscard]] KDX_STATUS kdx_direct_read_bucket(kdxctx_def* ctx, void* buffer, uint32_t first, uint32_t count);
[[nodiscard]] KDX_STATUS kdx_direct_write_bucket(kdxctx_def* ctx, void* bucket, uint32_t head_blocks = 0);

// Bucket read of count blocks from first, of type bkttype (key number for key
// buckets): through the cache, copied into buffer when it arrived elsewhere.
[[nodiscard]] KDX_STATUS kdx_read_bucket(kdxctx_def* ctx, void* buffer, uint32_t first, uint32_t count,
                                         uint8_t bkttype, uint8_t keynum = 0);
// The same handing back the cache's own image (held for the context) instead.
[[nodiscard]] KDX_STATUS kdx_read_bucket_ptr(kdxctx_def* ctx, void** image, void* buffer, uint32_t first,
                                             uint32_t count, uint8_t bkttype, uint8_t keynum = 0);
// Sets the links, raises the prologue's filesize to the bucket's last block and
// writes through the cache (the CRC is stamped on the way to the disk).
[[nodiscard]] KDX_STATUS kdx_write_bucket(kdxctx_def* ctx, void* bucket, uint32_t flink, uint32_t blink);

// Ring operations on the header links of one chain's buckets.
[[nodiscard]] KDX_STATUS kdx_ring_insert_after(kdxctx_def* ctx, kdxid_def* bucket, uint32_t after);
[[nodiscard]] KDX_STATUS kdx_ring_insert_before(kdxctx_def* ctx, kdxid_def* bucket, uint32_t before);
[[nodiscard]] KDX_STATUS kdx_ring_unlink(kdxctx_def* ctx, kdxid_def* bucket);

void kdx_trace_on(kdxctx_def* ctx);
void kdx_trace_off(kdxctx_def* ctx);

// Block-lock waits of this process (waiting locks that spanned a tick change).
[[nodiscard]] uint32_t kdx_lock_wait_count();

}  // namespace tv::kdx
