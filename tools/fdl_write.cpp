// The FDL writer: the text of an open record file's prologue and key
// definitions, in the layout that the reader takes back.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "kdx/block_index.h"
#include "kdx/open_close.h"
#include "tools/fdl.h"

namespace tv::tools {

namespace {

// A property line: TAB, the keyword padded to 24 columns (25 for a two-digit
// segment number), the value.
void prop(std::FILE* f, const std::string& keyword, const std::string& value, int width = 24) {
  std::fprintf(f, "\t%-*s%s\n", width, keyword.c_str(), value.c_str());
}
void prop(std::FILE* f, const std::string& keyword, uint32_t value, int width = 24) {
  prop(f, keyword, std::to_string(value), width);
}

// A name in double quotes, each quote inside doubled.
std::string quoted(const char* text) {
  std::string q = "\"";
  for (const char* p = text; *p != '\0'; ++p) {
    if (*p == '"') q += '"';
    q += *p;
  }
  return q + '"';
}

void write_text(std::FILE* f, const char* kdx_name, const kdx::kdxplg_def* plg,
                const std::vector<const kdx::kdxkeydef_def*>& keys) {
  std::fprintf(f, "IDENT\t\"KDX2FDL Utility to output an FDL file from an KDX file\"\n\n");
  std::fprintf(f, "FILE\n");
  if (plg->totreccnt == 0) prop(f, "ALLOCATION", plg->filesize);
  prop(f, "BUCKET_SIZE", plg->databktsize);
  prop(f, "NAME", quoted(kdx_name));
  prop(f, "DATA_FILL", plg->fillpct);
  if (plg->fileflags & 0x2) std::fprintf(f, "\tNOCACHE\n");
  if (plg->fileflags & 0x1) std::fprintf(f, "\tNOCOMPRESS\n");
  if (plg->fileflags & 0x8) std::fprintf(f, "\tNOCRC\n");
  if ((plg->fileflags & 0x380) == 0x80) prop(f, "CRCTYPE", "FULL");
  if ((plg->fileflags & 0x380) == 0x100) prop(f, "CRCTYPE", "FAST");
  std::fprintf(f, "\nRECORD\n");
  prop(f, "FORMAT", (plg->fileflags & 0x4) ? "fixed" : "variable");
  prop(f, "SIZE", plg->maxrecsize);
  if (plg->totreccnt != 0) prop(f, "ALLOCATION", plg->totreccnt);
  std::fprintf(f, "\nAREA 0\n");
  prop(f, "BUCKET_SIZE", plg->databktsize);
  std::fprintf(f, "\n");
  for (const kdx::kdxkeydef_def* kd : keys) {
    std::fprintf(f, "AREA %u\n", static_cast<unsigned>(kd->keynum));
    prop(f, "BUCKET_SIZE", kd->keybktsize);
    std::fprintf(f, "\n");
  }
  for (const kdx::kdxkeydef_def* kd : keys) {
    std::fprintf(f, "KEY %u\n", static_cast<unsigned>(kd->keynum) - 1u);
    if (kd->keyflag & kdx::KDX_KF_AUTOSEQ) prop(f, "AUTOSEQNUM", kd->autoseqbase);
    prop(f, "CHANGES", (kd->keyflag & kdx::KDX_KF_NOCHANGE) ? "no" : "yes");
    prop(f, "DATA_FILL", kd->fillpct);
    prop(f, "DUPLICATES", (kd->keyflag & kdx::KDX_KF_NODUPS) ? "no" : "yes");
    char name[33] = {};
    std::memcpy(name, kd->keyname, 31);
    prop(f, "NAME", quoted(name));
    const unsigned numsegs = kd->numsegs <= kdx::kMaxKeySegs ? kd->numsegs : kdx::kMaxKeySegs;
    bool one_type = true;
    for (unsigned j = 1; j < numsegs; ++j) one_type &= kd->keysegs[j].segdatatype == kd->keysegs[0].segdatatype;
    for (unsigned j = 0; j < numsegs; ++j) {
      const std::string seg = "SEG" + std::to_string(j);
      const int width = j >= 10 ? 25 : 24;
      prop(f, seg + "_LENGTH", kd->keysegs[j].segsize, width);
      prop(f, seg + "_POSITION", kd->keysegs[j].segoff, width);
      if (!one_type) prop(f, seg + "_DTYPE", fdl_type_name(kd->keysegs[j].segdatatype), width);
    }
    if (one_type && numsegs > 0) prop(f, "TYPE", fdl_type_name(kd->keysegs[0].segdatatype));
    std::fprintf(f, "\n");
  }
}

}  // namespace

kdx::KDX_STATUS fdl_write(const char* kdx_name, const char* fdl_path) {
  kdx::kdxctx_def* ctx = nullptr;
  const kdx::KDX_STATUS st = kdx::kdx_open(&ctx, kdx_name, kdx::KDX_MODE_SHARED, 0);
  if (!kdx::kdx_ok(st)) return st;
  std::FILE* f = std::fopen(fdl_path, "we");
  if (f == nullptr) {
    (void)kdx::kdx_close(ctx);
    return kdx::ks::CREATEERR;
  }
  // The key definitions in the order of their chain.
  std::vector<const kdx::kdxkeydef_def*> keys;
  uint32_t p = ctx->plg->keydefptr;
  for (int i = 0; p != 0 && i < 255; ++i) {
    const auto* kd = static_cast<const kdx::kdxkeydef_def*>(kdx::kdx_idlist_find(ctx->block_list, p));
    if (kd == nullptr) break;
    keys.push_back(kd);
    p = kd->keydefptr;
  }
  write_text(f, kdx_name, ctx->plg, keys);
  const bool written = std::ferror(f) == 0;
  const bool closed = std::fclose(f) == 0;
  (void)kdx::kdx_close(ctx);
  return written && closed ? kdx::ks::SUCCESS : kdx::ks::WRITEERR;
}

}  // namespace tv::tools
