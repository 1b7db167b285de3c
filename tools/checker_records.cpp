// The checker's keys-down-to-data step: every record of a key read through the
// engine in that key's order.
#include <cstring>
#include <vector>

#include "kdx/extract.h"
#include "tools/checker_internal.h"

namespace tv::tools {

kdx::KDX_STATUS chk_walk_key_records(kdxchk_context* c, uint32_t keynum, uint32_t* read) {
  *read = 0;
  std::vector<uint8_t> buf;
  try {
    buf.resize(size_t{2} << 20);   // the record buffer, 2 MB
  } catch (const std::bad_alloc&) {
    chk_err(c, 3, "?? Failed to allocate data record buffer - status = %u\n", kdx::ks::NOMEM);
    return kdx::ks::NOMEM;
  }
  kdx::KDX_STATUS st = kdx::kdx_extract_init(c->engine, keynum, 0, nullptr, 0, nullptr);
  if (!kdx::kdx_ok(st)) return st;
  kdx::kdxrecptr_def first{};
  for (;;) {
    kdx::kdxrecptr_def rp{};
    uint32_t len = 0;
    st = kdx::kdx_extract_read(c->engine, &rp, static_cast<uint32_t>(buf.size()), buf.data(), &len);
    if (st == kdx::ks::PARTIAL) st = kdx::ks::SUCCESS;   // a record past the buffer was still reached
    if (!kdx::kdx_ok(st)) break;
    if (*read > 0 && std::memcmp(&rp, &first, sizeof rp) == 0) break;   // came round again
    if (*read == 0) first = rp;
    ++*read;
  }
  kdx::kdx_extracts_free(c->engine);
  return st;
}

}  // namespace tv::tools
