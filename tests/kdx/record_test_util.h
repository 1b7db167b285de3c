// Helpers of the record tests: creating small files through the engine's own
// definition builders, fixed-layout test records, and a scan of every key.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "kdx/block_io.h"
#include "kdx/kdx.h"
#include "kdx/key_bucket.h"
#include "kdx/key_compare.h"

namespace tv::kdx::testing {

struct KeySpec {
  uint32_t off;
  uint16_t size;
  uint16_t type;
  uint32_t flags;   // KDX_KF_*
};

// Creates `path` with the keys given and leaves it open in *out (mode 0).
inline KDX_STATUS create_file(kdxctx_def** out, const std::string& path, const std::vector<KeySpec>& keys,
                              uint32_t inirecsize = 64, uint32_t databktsize = 2, uint32_t fileflags = 0,
                              int64_t cache = 0, uint32_t initrecs = 0) {
  kdxfile_def* def = nullptr;
  KDX_STATUS st = kdx_new_file_def(&def, inirecsize, initrecs, databktsize, 0, fileflags);
  if (!kdx_ok(st)) return st;
  int n = 0;
  for (const KeySpec& k : keys) {
    kdxkey_def* key = nullptr;
    const std::string name = "KEY" + std::to_string(++n);
    st = kdx_add_key(def, &key, 0, 0, name.c_str(), 0, k.flags, 1);
    if (kdx_ok(st)) st = kdx_add_segment(key, k.off, k.size, k.type);
    if (!kdx_ok(st)) {
      kdx_free_file_def(def);
      return st;
    }
  }
  return kdx_create(out, path.c_str(), def, cache);
}

// A record of `size` bytes with text fields placed at offsets.
inline std::vector<uint8_t> make_record(uint32_t size, std::initializer_list<std::pair<uint32_t, std::string>> fields) {
  std::vector<uint8_t> r(size, 0);
  for (const auto& [off, text] : fields) std::memcpy(r.data() + off, text.data(), text.size());
  return r;
}

inline std::string field(const std::vector<uint8_t>& rec, uint32_t off, uint32_t size) {
  std::string s(reinterpret_cast<const char*>(rec.data()) + off, size);
  while (!s.empty() && s.back() == '\0') s.pop_back();
  return s;
}

// Every record of key `keynum` in key order (extract 1 over the whole key).
inline std::vector<std::vector<uint8_t>> scan_key(kdxctx_def* ctx, uint32_t keynum, KDX_STATUS* end = nullptr) {
  std::vector<std::vector<uint8_t>> out;
  KDX_STATUS st = kdx_extract_init(ctx, keynum, 0, nullptr, 0, nullptr);
  while (kdx_ok(st)) {
    std::vector<uint8_t> buf(8192);
    uint32_t len = 0;
    kdxrecptr_def rp{};
    st = kdx_extract_read(ctx, &rp, static_cast<uint32_t>(buf.size()), buf.data(), &len);
    if (kdx_ok(st)) {
      buf.resize(len);
      out.push_back(buf);
    }
  }
  if (end != nullptr) *end = st;
  return out;
}

// The prologue as block 1 holds it on the disk now, read past the engine.
inline kdxplg_def disk_prologue(const std::string& path) {
  kdxplg_def plg{};
  std::ifstream in(path, std::ios::binary);
  in.read(reinterpret_cast<char*>(&plg), sizeof plg);
  return plg;
}

// From block `base` to the file size that block 1 on the disk names, read raw:
// each block must begin a whole bucket (its own number, a known size, a good
// CRC) that the next one follows; the cluster block of a shared writer's file
// (kClusterBlocks blocks, its size in bytes not whole blocks) by its header alone. The first block out of
// place, or 0.
inline uint32_t first_unwritten_block(const std::string& path, uint32_t base) {
  const uint32_t size = disk_prologue(path).filesize;
  std::ifstream in(path, std::ios::binary);
  for (uint32_t b = base; b <= size;) {
    std::vector<char> head(512);
    in.clear();
    in.seekg(std::streamoff(b - 1) * 512);
    if (!in.read(head.data(), 512)) return b;
    const auto* id = reinterpret_cast<const kdxid_def*>(head.data());
    if (id->blknum == b && id->bkttype == KDX_BT_CLUSTER && id->blksize != 0) {
      b += kClusterBlocks;
      continue;
    }
    const uint32_t blocks = id->blksize / 512;
    if (id->blknum != b || blocks == 0 || id->blksize % 512 != 0 || blocks > 4096) return b;
    std::vector<char> whole(size_t(blocks) * 512);
    in.seekg(std::streamoff(b - 1) * 512);
    if (!in.read(whole.data(), std::streamsize(whole.size()))) return b;
    if (kdx_check_bucket(nullptr, b, reinterpret_cast<const kdxid_def*>(whole.data()), false, whole.size()) != 1) {
      return b;
    }
    b += blocks;
  }
  return 0;
}

}  // namespace tv::kdx::testing
