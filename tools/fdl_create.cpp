// Creating a record file from an FDL text: the definition read is handed to the
// engine's create.
#include <cstdio>

#include "kdx/config.h"
#include "kdx/create.h"
#include "kdx/open_close.h"
#include "tools/fdl.h"
#include "tools/tool_output.h"

namespace tv::tools {

namespace {

// The engine's file definition of what the reader built.
kdx::KDX_STATUS build_definition(const FdlDefinition& d, kdx::kdxfile_def** out) {
  *out = nullptr;
  kdx::kdxfile_def* def = nullptr;
  kdx::KDX_STATUS st = kdx::kdx_new_file_def(&def, d.inirecsize, 0, d.databktsize, d.fillpct, d.fileflags);
  if (!kdx::kdx_ok(st)) return st;
  for (const FdlKey& k : d.keys) {
    kdx::kdxkey_def* key = nullptr;
    st = kdx::kdx_add_key(def, &key, k.keybktsize, k.keytype, k.keyname.c_str(), k.fillpct, k.keyflag, k.autoseqnum);
    if (!kdx::kdx_ok(st)) break;
    key->defdatatype = k.defdatatype;
    for (const FdlSegment& s : k.segs) {
      // The reader refused lengths past 65,535 (the field's width).
      st = kdx::kdx_add_segment(key, s.segoff, static_cast<uint16_t>(s.segsize), s.segdatatype);
      if (!kdx::kdx_ok(st)) break;
    }
    if (!kdx::kdx_ok(st)) break;
  }
  if (!kdx::kdx_ok(st)) {
    kdx::kdx_free_file_def(def);
    return st;
  }
  *out = def;
  return kdx::ks::SUCCESS;
}

}  // namespace

kdx::KDX_STATUS fdl_read_and_create(const char* fdl_path, const char* out_name, int64_t cache_size,
                                    kdx::kdxctx_def** out) {
  *out = nullptr;
  FdlDefinition d;
  if (out_name != nullptr) d.file_name = out_name;
  kdx::KDX_STATUS st = fdl_parse(fdl_path, &d);
  if (!kdx::kdx_ok(st)) return st;
  if (d.databktsize == 0) d.databktsize = 256;
  // A key area with its own bucket size lets create size key buckets for 4
  // entries instead of 128 (the engine's process-wide option).
  if (d.small_key_buckets) kdx::kdx_config_set_bits(kdx::KDX_CFG_SMALLBKTS);
  kdx::kdxfile_def* def = nullptr;
  st = build_definition(d, &def);
  if (!kdx::kdx_ok(st)) return st;
  // create stamps the code versions in the prologue it writes and frees def.
  return kdx::kdx_create(out, d.file_name.c_str(), def, cache_size);
}

kdx::KDX_STATUS fdl_create_file(const char* fdl_path, const char* out_name) {
  kdx::kdxctx_def* ctx = nullptr;
  kdx::KDX_STATUS st = fdl_read_and_create(fdl_path, out_name, 0, &ctx);
  if (kdx::kdx_ok(st)) st = kdx::kdx_close(ctx);
  if (!kdx::kdx_ok(st)) {
    if (st == kdx::ks::FDLOPEN) (void)kdxtool_say_if_missing(fdl_path);
    std::printf("Error in creating file - KDX Errnum = %d\n", static_cast<int>(st));
    std::fflush(stdout);
  }
  return st;
}

}  // namespace tv::tools
