// The small record-file tools: kdxflush (a sync point of each file's shared
// cache), kdxcachesize (cache and lock statistics) and kdxerr2text (the text of
// an engine status), with the file-scan loop the first two share.
#include <strings.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "kdx/cache_section.h"
#include "kdx/lock_table.h"
#include "kdx/open_close.h"
#include "tools/filescan.h"
#include "tools/tool_mains.h"
#include "tools/tool_output.h"

namespace tv::tools {

namespace ks = kdx::ks;

void kdxtool_print_versions_error(kdx::KDX_STATUS status, bool lower_case_name) {
  std::printf(
      "Error you are running incompatible versions of %s (old and new 32 bit versions and or 32 bit and 64 bit) "
      "components at the same time - KDX Errnum = %d\n",
      lower_case_name ? "tarvex" : "Tarvex", static_cast<int>(status));
}

namespace {

bool is_usage_ask(int argc, char** argv) {
  return argc < 2 || argv[1][0] == '\0' || ::strcasecmp(argv[1], "-help") == 0 || std::strcmp(argv[1], "-?") == 0;
}

// Runs `one` on every file the specification matches. Exit code: 0 when every
// file was done, 1 for a bad specification, no match or any failed file, 999
// when a file was refused for incompatible components.
template <class PerFile>
int scan_files(const char* spec, PerFile one) {
  kdxtool_filescan* scan = nullptr;
  if (!kdx::kdx_ok(kdxtool_filescan_open(&scan, spec))) {
    std::printf("No file path for %s\n", spec);
    return 1;
  }
  if (scan->names.empty()) {
    std::printf("No such file as %s\n", spec);
    kdxtool_filescan_close(scan);
    return 1;
  }
  int rc = 0;
  for (const std::string& name : scan->names) {
    const kdx::KDX_STATUS st = one(name.c_str());
    std::fflush(stdout);
    if (st == ks::VERSIONS) {
      kdxtool_print_versions_error(st, true);
      kdxtool_filescan_close(scan);
      return 999;
    }
    if (!kdx::kdx_ok(st)) rc = 1;
  }
  kdxtool_filescan_close(scan);
  return rc;
}

// Opens a file as a shared writer, reporting a refusal the flush tool's way.
kdx::KDX_STATUS open_for_flush(const char* name, kdx::kdxctx_def** ctx) {
  const kdx::KDX_STATUS st = kdx::kdx_open(ctx, name, kdx::KDX_MODE_SHARED, 0);
  if (kdx::kdx_ok(st)) return st;
  if (st == ks::CORRUPT) {
    std::printf("%s does NOT appear to be an KDX file\n", name);
  } else if (st != ks::CACHEALLOC) {
    std::printf("Failed to open file %s - status = %d\n", name, static_cast<int>(st));
  }
  return st;
}

kdx::KDX_STATUS flush_file(const char* name) {
  std::printf("Flushing cache for file %s\n", name);
  kdx::kdxctx_def* ctx = nullptr;
  kdx::KDX_STATUS st = open_for_flush(name, &ctx);
  if (!kdx::kdx_ok(st)) return st;
  // A sync point: every dirty bucket of the shared cache written, the file
  // forced to the disk and the journal emptied, under the operation lock.
  st = kdx::kdx_flush_and_sync(ctx);
  const kdx::KDX_STATUS cs = kdx::kdx_close(ctx);
  if (kdx::kdx_ok(st)) st = cs;
  if (!kdx::kdx_ok(st)) std::printf("Failed to flush file %s - status = %d\n", name, static_cast<int>(st));
  return st;
}

kdx::KDX_STATUS cachesize_file(const char* name) {
  kdx::kdxctx_def* ctx = nullptr;
  const kdx::KDX_STATUS st = kdx::kdx_open(&ctx, name, kdx::KDX_MODE_SHARED, 0);
  if (!kdx::kdx_ok(st)) {
    std::printf("** Error opening file %s = %d **\n", name, static_cast<int>(st));
    return st;
  }
  std::printf("Caching Info for: %s\n", name);
  uint32_t rdphy = 0, rdio = 0, wrtphy = 0, wrtio = 0;
  (void)kdx::kdx_cache_counters(ctx, &rdphy, &rdio, &wrtphy, &wrtio);
  auto line = [](const char* fmt, uint32_t requests, uint32_t physical) {
    // The hit rule counts an idle cache as one request that went to the disk.
    if (requests == 0) {
      requests = 1;
      ++physical;
    }
    std::printf(fmt, static_cast<int>(kdxtool_hit_percent(requests, physical)), physical, requests);
  };
  line("   Cache Read  Stats: Hit%% %3d - RDPHY  %10u - RDIO  %10u\n", rdio, rdphy);
  line("   Cache Write Stats: Hit%% %3d - WRTPHY %10u - WRTIO %10u\n", wrtio, wrtphy);
  std::string base;
  uint64_t mapped = 0, cmb_size = 0;
  (void)kdx::kdx_cache_info(ctx, &base, &mapped, &cmb_size);
  std::printf("   Process Cache Size:  %10llu - Real Cache Size  %10llu\n\n", static_cast<unsigned long long>(mapped),
              static_cast<unsigned long long>(cmb_size));
  // Record-lock waits of the file's lock table: waits and their total time.
  uint32_t waits = 0;
  uint64_t ticks = 0;
  if (ctx->cache != nullptr && ctx->cache->rl != nullptr) {
    kdx::RlStats rs{};
    kdx::rl_stats(ctx->cache->rl, &rs);
    waits = rs.contention > 0 ? static_cast<uint32_t>(rs.contention) : 0;
    ticks = rs.wait_total_ms;
  }
  const uint32_t w = waits == 0 ? 1 : waits;
  const uint32_t t = static_cast<uint32_t>(ticks);
  std::printf("   Lock Stats: Waits %u - Ticks %u - Ticks per Wait %u\n", w, t, (t + w / 2) / w);
  return kdx::kdx_close(ctx);
}

}  // namespace

int kdxflush_main(int argc, char** argv) {
  std::printf("KDXFLUSH V%s\n", kToolVersion);
  if (is_usage_ask(argc, argv)) {
    std::printf(
        "\nCommand Format:\n  KDXFLUSH files-to-flush\n"
        "    files-to-flush - wildcard filespec of KDX files to flush caches for\n\n");
    return 1;
  }
  return scan_files(argv[1], flush_file);
}

int kdxcachesize_main(int argc, char** argv) {
  std::printf("KDXCACHESIZE V%s\n", kToolVersion);
  if (is_usage_ask(argc, argv)) {
    std::printf(
        "\nCommand Format:\n  KDXCACHESIZE files-to-display\n"
        "    files-to-display: wildcard filespec of KDX files to display info for\n\n");
    return 1;
  }
  return scan_files(argv[1], cachesize_file);
}

int kdxerr2text_main(int argc, char** argv) {
  std::printf("KDXERR2TEXT V%s\n", kToolVersion);
  if (is_usage_ask(argc, argv)) {
    std::printf(
        "\nCommand Format:\n  KDXERR2TEXT errnum\n"
        "    errnum - the decimal error number to display a text description for\n\n");
    return 1;
  }
  // Only a whole decimal number names a status; anything else is no number.
  errno = 0;
  char* end = nullptr;
  const long n = std::strtol(argv[1], &end, 10);
  if (end == argv[1] || *end != '\0' || errno != 0 || n < 0 || n > 0x7FFFFFFFL) {
    std::printf("%s is an Invalid KDX error number\n", argv[1]);
    return 1;
  }
  // A buffer that holds the longest text whole.
  char text[kdx::kKdxStatusTextMax];
  if (!kdx::kdx_ok(kdx::kdx_status_text(text, static_cast<kdx::KDX_STATUS>(n)))) {
    std::printf("%d is an Invalid KDX error number\n", static_cast<int>(n));
    return 1;
  }
  std::printf("%d = %s\n", static_cast<int>(n), text);
  return 0;
}

}  // namespace tv::tools
