// Shared only by the key modules (search, insert, delete): bucket buffers, the
// reads and writes of key buckets, entry and offset access, statistics.
#pragma once

#include <cstring>
#include <vector>

#include "kdx/block_io.h"
#include "kdx/key_bucket.h"
#include "kdx/memory.h"

namespace tv::kdx::keyimpl {

inline uint32_t bucket_bytes(const kdxkeydef_def* kd) { return kd->keybktsize * kBlockSize; }
inline uint32_t entry_size(const kdxkeydef_def* kd) { return kd->keysize + kKeyPtrSize; }
inline uint8_t* bytes(kdxkeybkt_def* b) { return reinterpret_cast<uint8_t*>(b); }
inline const uint8_t* bytes(const kdxkeybkt_def* b) { return reinterpret_cast<const uint8_t*>(b); }

// Element i of the offset array (REQUIRES i < numptr of a checked bucket).
inline uint32_t offset_at(const kdxkeybkt_def* b, uint32_t i) {
  uint32_t v;
  std::memcpy(&v, bytes(b) + b->keyoff + 4 * i, 4);
  return v;
}
inline void set_offset(kdxkeybkt_def* b, uint32_t i, uint32_t v) { std::memcpy(bytes(b) + b->keyoff + 4 * i, &v, 4); }
inline uint8_t* entry_at(kdxkeybkt_def* b, uint32_t i) { return bytes(b) + offset_at(b, i); }
inline const uint8_t* entry_at(const kdxkeybkt_def* b, uint32_t i) { return bytes(b) + offset_at(b, i); }
// The key pointer stored at the start of an entry.
inline kdxkeyptr_def entry_keyptr(const uint8_t* e) {
  kdxkeyptr_def kp{};
  std::memcpy(&kp.blk, e, 4);
  std::memcpy(&kp.num, e + 4, 2);
  return kp;
}
inline void put_keyptr(uint8_t* e, const kdxkeyptr_def& kp) {
  std::memcpy(e, &kp.blk, 4);
  std::memcpy(e + 4, &kp.num, 2);
}
inline kdxrecptr_def entry_recptr(const uint8_t* e) {
  kdxrecptr_def rp;
  std::memcpy(&rp, e + kKeyPtrSize, sizeof rp);
  return rp;
}

// A zeroed work buffer of n bytes (a key buffer, an entry): on the stack when
// it is small, as nearly every key is, else on the heap. An add makes several.
class KeyBytes {
 public:
  explicit KeyBytes(size_t n) : n_(n) {
    if (n > sizeof local_) {
      heap_.assign(n, 0);
    } else {
      std::memset(local_, 0, n);
    }
  }
  KeyBytes(const KeyBytes&) = delete;
  KeyBytes& operator=(const KeyBytes&) = delete;
  uint8_t* data() { return n_ > sizeof local_ ? heap_.data() : local_; }
  size_t size() const { return n_; }

 private:
  uint8_t local_[256];
  std::vector<uint8_t> heap_;
  size_t n_;
};

// An aligned buffer of one key bucket, freed on scope exit.
class BucketBuf {
 public:
  BucketBuf() = default;
  BucketBuf(const BucketBuf&) = delete;
  BucketBuf& operator=(const BucketBuf&) = delete;
  ~BucketBuf() { (void)kdx_free(p_); }
  [[nodiscard]] KDX_STATUS alloc(const kdxkeydef_def* kd) {
    if (p_ != nullptr) return ks::SUCCESS;
    void* v = nullptr;
    if (!kdx_ok(kdx_alloc_aligned(&v, bucket_bytes(kd)))) return ks::NOMEM;
    p_ = static_cast<kdxkeybkt_def*>(v);
    return ks::SUCCESS;
  }
  kdxkeybkt_def* get() const { return p_; }

 private:
  kdxkeybkt_def* p_ = nullptr;
};

// Reads the key bucket at blk into bkt and checks it (70 when it is no sound
// bucket of this key).
[[nodiscard]] KDX_STATUS read_bucket(kdxctx_def* ctx, const kdxkeydef_def* kd, uint32_t blk, kdxkeybkt_def* bkt);
// The header and bounds check every read makes (kdx_keybkt_check less the
// entry alignment): 1 or 70.
[[nodiscard]] KDX_STATUS check_on_read(const kdxkeydef_def* kd, const kdxkeybkt_def* bkt);
// The header part of check_on_read (reads the 128-byte header only): 1 or 70.
[[nodiscard]] KDX_STATUS check_header(const kdxkeydef_def* kd, const kdxkeybkt_def* bkt);
// Reads the key bucket at blk without copying it when the shared cache holds it
// (*image is then the cache's image, held until the operation releases its
// holds), else into scratch; checked as read_bucket.
[[nodiscard]] KDX_STATUS read_bucket_image(kdxctx_def* ctx, const kdxkeydef_def* kd, uint32_t blk,
                                           kdxkeybkt_def* scratch, const kdxkeybkt_def** image);
// The scratch bucket behind the key path.
inline kdxkeybkt_def* scratch_bucket(kdxkeyscan_def* path) {
  return reinterpret_cast<kdxkeybkt_def*>(reinterpret_cast<uint8_t*>(path) + kKeyScanScratch);
}
// Stamps the record version and writes the bucket with its own links.
[[nodiscard]] KDX_STATUS write_bucket(kdxctx_def* ctx, kdxkeybkt_def* bkt);
// The key path sized for kd (70 when the key is deeper than it can hold).
[[nodiscard]] KDX_STATUS ensure_path(kdxctx_def* ctx, const kdxkeydef_def* kd, kdxkeyscan_def** out);
// Forgets the context's copy of a key's leaf (after the key was changed).
inline void forget_leaf(kdxctx_def* ctx, const kdxkeydef_def* kd) {
  if (ctx->bkt[kd->keynum] != nullptr) reinterpret_cast<kdxkeybkt_def*>(ctx->bkt[kd->keynum])->ident.blknum = 0;
}
// Counts one in a key statistic (saturating at the stored limit).
inline void count_key_stat(kdxctx_def* ctx, int slot) {
  uint32_t& c = ctx->key_counters[slot];
  if (c != 0xFFFFFFFFu) ++c;
}
// 44 unless an operation bracket is open.
inline KDX_STATUS require_bracket(const kdxctx_def* ctx) {
  return ctx->we_locked_file > 0 ? ks::SUCCESS : ks::NOTLOCKED;
}
// Removes the entry found by the last descent along the path: 1, or the first
// failure (the buckets already written stay written).
[[nodiscard]] KDX_STATUS delete_along_path(kdxctx_def* ctx, kdxkeydef_def* kd);

}  // namespace tv::kdx::keyimpl
