// kdx2kdx: copies every record of a record file into a new record file made
// like it (or from an FDL text), showing and skipping the records whose keys
// collide in the new file. The records are stored first and the keys built
// from their sorted values (kdx/bulk_load.h); when that load refuses the file
// (a duplicate in a key without duplicates, or any failure of the load), the
// new file is made again and the records copied through the keyed add.
#include <strings.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <vector>

#include "kdx/bulk_load.h"
#include "kdx/cache_section.h"
#include "kdx/create.h"
#include "kdx/open_close.h"
#include "kdx/os_layer.h"
#include "kdx/record_ops.h"
#include "tools/fdl.h"
#include "tools/load_cache.h"
#include "tools/progress.h"
#include "tools/tool_mains.h"
#include "tools/tool_output.h"
#include "tools/tool_path.h"

namespace tv::tools {

namespace {

namespace ks = kdx::ks;

void print_stats(const char* who, kdx::kdxctx_def* ctx) {
  uint32_t rdphy = 0, rdio = 0, wrtphy = 0, wrtio = 0;
  (void)kdx::kdx_cache_counters(ctx, &rdphy, &rdio, &wrtphy, &wrtio);
  auto line = [&](const char* kind, const char* phy, const char* io, uint32_t requests, uint32_t physical) {
    if (requests == 0) {
      requests = 1;
      ++physical;
    }
    std::printf("%s Cache %s Stats: Hit%% %3d - %s %10u - %s %10u\n", who, kind,
                static_cast<int>(kdxtool_hit_percent(requests, physical)), phy, physical, io, requests);
  };
  line("Read ", "RDPHY ", "RDIO ", rdio, rdphy);
  line("Write", "WRTPHY", "WRTIO", wrtio, wrtphy);
}

// Reads a record through a physical step (first or next), growing the buffer
// when the record is longer than it.
kdx::KDX_STATUS step(kdx::kdxctx_def* in, int16_t code, kdx::kdxrecptr_def* rp, std::vector<uint8_t>* buf,
                     uint32_t* len) {
  kdx::KDX_STATUS st = kdx::kdx_phys_step(in, code, rp, static_cast<uint32_t>(buf->size()), buf->data(), len);
  if (st == ks::PARTIAL && *len > buf->size()) {
    buf->resize(*len + 1);
    st = kdx::kdx_read_recptr(in, rp, static_cast<uint32_t>(buf->size()), buf->data(), len);
  }
  return st;
}

// Makes the new file (again) in *out, ready for the copy.
using MakeOutput = std::function<kdx::KDX_STATUS(kdx::kdxctx_def** out)>;

// The copy: 1, 66 when duplicates were skipped, 102 when records longer than
// the new file's fixed length were left out, else the failing status.
kdx::KDX_STATUS copy_records(kdx::kdxctx_def* in, kdx::kdxctx_def** outp, const char* out_name,
                             const MakeOutput& make_output, uint32_t expected, bool stats, bool* out_closed) {
  kdx::kdxctx_def* out = *outp;
  kdx::KdxFileInfo ii{}, oi{};
  (void)kdx::kdx_get_file_info(in, &ii);
  (void)kdx::kdx_get_file_info(out, &oi);
  const uint32_t m = std::max(oi.minrecsize, oi.inirecsize);
  const bool fixed = (oi.fileflags & kdx::KDX_FF_FIXEDLEN) != 0;
  std::vector<uint8_t> buf(std::max<size_t>(std::max(m, ii.maxrecsize), 1) + 1);
  std::printf("Records to copy: %u\n", expected);
  kdxtool_progress* progress = kdxtool_progress_start(expected);
  uint32_t copied = 0, duplicates = 0, too_long = 0;
  kdx::kdxrecptr_def rp{};
  uint32_t len = 0;
  kdx::KdxBulkLoad* bulk = nullptr;
  if (!kdx::kdx_ok(kdx::kdx_bulk_begin(out, &bulk))) bulk = nullptr;
  kdx::KDX_STATUS st = step(in, kdx::KDX_OP_PHYSFIRST, &rp, &buf, &len);
  std::vector<uint8_t> rec;
  for (;;) {
    if (!kdx::kdx_ok(st) && bulk != nullptr && st == ks::NOMORE && kdx::kdx_ok(kdx::kdx_bulk_finish(bulk))) {
      kdx::kdx_bulk_end(bulk);
      bulk = nullptr;
    }
    if (bulk != nullptr && !kdx::kdx_ok(st)) {
      // The load refused the file, or the input failed part-way: the new file
      // is made again and the copy goes through the keyed add from the start,
      // which decides what becomes of each record.
      kdx::kdx_bulk_end(bulk);
      bulk = nullptr;
      (void)kdx::kdx_close(out);
      *outp = out = nullptr;
      (void)kdx::kdx_os_delete_file(out_name);
      st = make_output(outp);
      if (!kdx::kdx_ok(st)) {
        *out_closed = true;
        kdxtool_progress_end(progress);
        return st;
      }
      out = *outp;
      copied = duplicates = too_long = 0;
      kdxtool_progress_reset(progress);
      st = step(in, kdx::KDX_OP_PHYSFIRST, &rp, &buf, &len);
      continue;
    }
    if (!kdx::kdx_ok(st)) break;
    // A record shorter than the new file's size, or any record of a file of
    // fixed-length records, is written at that size, padded with zeros.
    uint32_t n = len;
    if (n < m || fixed) n = m;
    if (len > n) {
      // Cutting the record to the new file's fixed length would lose its tail.
      std::printf("Record of %u bytes is longer than the new file's fixed length %u - not copied\n", len, n);
      ++too_long;
      st = step(in, kdx::KDX_OP_PHYSNEXTRETRY, &rp, &buf, &len);
      continue;
    }
    rec.assign(buf.begin(), buf.begin() + len);
    rec.resize(n, 0);
    kdx::kdxrecptr_def nrp{};
    if (bulk != nullptr) {
      st = kdx::kdx_bulk_add(bulk, rec.data(), n, &nrp);
      if (!kdx::kdx_ok(st)) continue;
      kdxtool_progress_tick(progress);
      ++copied;
      st = step(in, kdx::KDX_OP_PHYSNEXTRETRY, &rp, &buf, &len);
      continue;
    }
    const kdx::KDX_STATUS ps = kdx::kdx_put_record(out, &nrp, rec.data(), n);
    if (ps == ks::DUPKEY) {
      std::string shown(reinterpret_cast<const char*>(buf.data()), len);
      std::replace(shown.begin(), shown.end(), '\0', ' ');
      std::printf("[[start_duplicate]]\n%s\n[[end_duplicate]]\n", shown.c_str());
      ++duplicates;
    } else if (!kdx::kdx_ok(ps)) {
      st = ps;
      break;
    } else {
      kdxtool_progress_tick(progress);
      ++copied;
    }
    st = step(in, kdx::KDX_OP_PHYSNEXTRETRY, &rp, &buf, &len);
  }
  if (st == ks::NOMORE) st = ks::SUCCESS;
  if (stats) {
    print_stats("Infile ", in);
    print_stats("Outfile", out);
  }
  std::printf("Closing files - please wait for caches to flush\n");
  std::fflush(stdout);
  const kdx::KDX_STATUS cs = kdx::kdx_close(out);
  *out_closed = true;
  if (kdx::kdx_ok(st) && !kdx::kdx_ok(cs)) st = cs;
  kdxtool_progress_end(progress);
  std::printf("Actually copied %u records\n", copied);
  if (!kdx::kdx_ok(st)) {
    std::printf("Error #%d - Records written %u\n", static_cast<int>(st), copied);
    return st;
  }
  if (too_long > 0) std::printf("Records too long: %u\n", too_long);
  if (duplicates > 0) {
    std::printf("Duplicates skipped: %u\n", duplicates);
    return ks::DUPKEY;
  }
  if (too_long > 0) return ks::RECTOOBIG;
  return ks::SUCCESS;
}

bool parse_u64(const char* text, uint64_t* out) {
  errno = 0;
  char* end = nullptr;
  const unsigned long long v = std::strtoull(text, &end, 10);
  if (end == text || *end != '\0' || errno != 0 || text[0] == '-') return false;
  *out = v;
  return true;
}

}  // namespace

int kdx2kdx_main(int argc, char** argv) {
  std::printf("KDX2KDX V%s\n", kToolVersion);
  if (argc < 2 || argv[1][0] == '\0' || ::strcasecmp(argv[1], "-help") == 0 || std::strcmp(argv[1], "-?") == 0) {
    std::printf(
        "\nCommand Format:\n"
        "  KDX2KDX infilespec outfilespec [fdlfilespec] [flags]\n"
        "    infilespec:  File name to convert\n"
        "    outfilespec: File name of new file to create\n"
        "    fdlfilespec: FDL File name to use for new file attributes\n"
        "    flags:       OPTIONAL flags\n"
        "      -stats:    output statistics\n"
        "\n");
    return 0;
  }
  if (argc < 3 || argv[2][0] == '\0') {
    std::printf("You must specify an KDX Input and Output File Spec as arguments 1 & 2\n");
    return 999;
  }
  // Making the new file would empty the input before a record of it was read.
  if (kdxtool_same_file(argv[1], argv[2])) {
    std::printf("The output file %s is the input file\n", argv[2]);
    return 999;
  }
  kdx::kdxctx_def* in = nullptr;
  kdx::KDX_STATUS st = kdx::kdx_open(&in, argv[1], kdx::KDX_MODE_READER, 0);
  if (!kdx::kdx_ok(st)) {
    if (st == ks::VERSIONS) {
      kdxtool_print_versions_error(st);
    } else {
      (void)kdxtool_say_if_missing(argv[1]);
      std::printf("Error Opening Input File - KDX Errnum = %d\n", static_cast<int>(st));
    }
    return 999;
  }
  kdx::KdxFileInfo info{};
  (void)kdx::kdx_get_file_info(in, &info);
  uint32_t expected = info.totreccnt;
  const char* fdl = argc > 3 && argv[3][0] != '-' ? argv[3] : nullptr;
  int64_t cache = kDefaultCacheBytes;
  bool stats = false;
  for (int i = 3; i < argc; ++i) {
    uint64_t v = 0;
    if (::strcasecmp(argv[i], "-cachesize") == 0 && i + 1 < argc) {
      if (parse_u64(argv[i + 1], &v) && v <= static_cast<uint64_t>(kCacheSizeLimit)) {
        cache = static_cast<int64_t>(v);
      } else {
        std::printf("Bad cache size %s\n", argv[i + 1]);
        (void)kdx::kdx_close(in);
        return 999;
      }
      ++i;
    } else if (::strcasecmp(argv[i], "-maxcache") == 0) {
      cache = kMaxCacheBytes;
    } else if (::strcasecmp(argv[i], "-maxrecs") == 0 && i + 1 < argc) {
      if (parse_u64(argv[i + 1], &v)) expected = static_cast<uint32_t>(std::min<uint64_t>(v, expected));
      ++i;
    } else if (::strcasecmp(argv[i], "-stats") == 0) {
      stats = true;
    }
  }
  std::printf("Cache size set to %llu\n", static_cast<unsigned long long>(cache));
  const MakeOutput make_output = [&](kdx::kdxctx_def** made) {
    kdx::kdxctx_def* o = nullptr;
    const kdx::KDX_STATUS cs =
        fdl != nullptr ? fdl_read_and_create(fdl, argv[2], cache, &o) : kdx::kdx_create_like(&o, in, argv[2], cache);
    if (!kdx::kdx_ok(cs)) {
      std::printf("Error Creating Output KDX file - KDX Errnum = %d\n", static_cast<int>(cs));
      return cs;
    }
    // Records keep their auto-sequence values; the counters go on from the
    // input's. The prologue stays in the cache's copy until the next flush,
    // not written to block 1 per record.
    o->flags |= kdx::KDX_CF_NOAUTOSEQ | kdx::KDX_CF_FLUSHMOST | kdx::KDX_CF_DEFERPLG;
    for (uint32_t k = 1; k <= info.numkeys; ++k) {
      kdx::KdxKeyInfo ki{};
      if (kdx::kdx_ok(kdx::kdx_get_key_info(in, k, &ki)) && (ki.keyflag & kdx::KDX_KF_AUTOSEQ) != 0) {
        (void)kdx::kdx_set_autoseq(o, k, ki.autoseqnum);
      }
    }
    *made = o;
    return cs;
  };
  kdx::kdxctx_def* out = nullptr;
  st = make_output(&out);
  if (!kdx::kdx_ok(st)) {
    (void)kdx::kdx_close(in);
    return 999;
  }
  char date[21];
  kdxtool_date_text(date);
  std::printf("\n-- Data copy started %s -- \n", date);
  bool out_closed = false;
  st = copy_records(in, &out, argv[2], make_output, expected, stats, &out_closed);
  if (!out_closed && out != nullptr) (void)kdx::kdx_close(out);
  const kdx::KDX_STATUS is = kdx::kdx_close(in);
  if (kdx::kdx_ok(st) && !kdx::kdx_ok(is)) st = is;
  if (!kdx::kdx_ok(st)) {
    std::printf("Error Copying KDX file to KDX file - Errnum = %d\n", static_cast<int>(st));
    return 999;
  }
  kdxtool_date_text(date);
  std::printf("\n-- Data copy completed %s -- ", date);
  return 0;
}

}  // namespace tv::tools
