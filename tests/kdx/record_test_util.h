// Helpers of the record tests: creating small files through the engine's own
// definition builders, fixed-layout test records, and a scan of every key.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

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

}  // namespace tv::kdx::testing
