// kdxlockmon: the record locks of record files as the shared lock table holds
// them -- every lock with its queue of holders and waiters, where each holder
// took its lock, the lock statistics and an online backup's posted buckets --
// on the console and, when asked, as a JSON document.
//
// Each partition of the table is copied under its spin lock and printed after
// the lock is released, so a slow console or disk never holds up the programs
// that lock records.
#include <strings.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "kdx/backup_coord.h"
#include "kdx/cache_section.h"
#include "kdx/file_sync.h"
#include "kdx/lock_table.h"
#include "kdx/offset_list.h"
#include "kdx/open_close.h"
#include "platform/clock.h"
#include "platform/process.h"
#include "runtime/utf8.h"
#include "tools/filescan.h"
#include "tools/tool_mains.h"
#include "tools/tool_output.h"

namespace tv::tools {

namespace {

namespace ks = kdx::ks;
using namespace kdx::rl_off;

constexpr size_t kSourceMax = 1023;   // bytes of a source location text
constexpr uint32_t kSpinWaitMs = 5000;

// A JSON string body: quotes, backslashes and control characters escaped; bytes
// that are not UTF-8 shown as the character of the same number.
std::string json_text(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || c == 0x7F) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", c);
      out += buf;
    } else if (c < 0x80) {
      out += static_cast<char>(c);
    } else {
      // A whole, shortest-form UTF-8 sequence passes; any other byte is escaped.
      const size_t length = runtime::utf8_sequence_length(s, i);
      const bool whole = length > 1;
      const size_t n = whole ? length - 1 : 0;
      if (whole) {
        out.append(s, i, n + 1);
        i += n;
      } else {
        char buf[8];
        std::snprintf(buf, sizeof buf, "\\u%04x", c);
        out += buf;
      }
    }
  }
  return out;
}

struct QueueEntry {
  uint64_t ctx_id;
  uint32_t pid, tid;
  uint64_t tick;
  uint32_t journal;
  uint16_t op;
  uint8_t position[16];
  uint8_t state;
};
struct LockEntry {
  kdx::kdxrecptr_def name;
  std::vector<QueueEntry> queue;
};
struct Bucket {
  uint32_t maxwait = 0, maxgrant = 0;
  std::vector<LockEntry> locks;
};

// Copies one partition's locks under its spin lock. False when the lock could
// not be had.
bool copy_partition(void* section, int p, Bucket* out) {
  char* b = static_cast<char*>(section);
  const uint64_t base = p == 0 ? kPart0 : kPart1;
  auto* rec = reinterpret_cast<kdx::KdxLockRec*>(b + base + kPartLock);
  if (kdx::kdx_spin_acquire(rec, kSpinWaitMs) != 1) return false;
  kdx::OffsetList list(section);
  const uint64_t in_use = base + kPartInUse;
  uint32_t heads = 0;
  for (uint64_t h = list.next(in_use); h != in_use && heads < kdx::kRlHeads; h = list.next(h), ++heads) {
    LockEntry le{};
    std::memcpy(&le.name, b + h + kHeadName, sizeof le.name);
    const uint64_t q = h + kHeadQueue;
    uint32_t n = 0;
    for (uint64_t e = list.next(q); e != q && n < kdx::kRlEntries; e = list.next(e), ++n) {
      QueueEntry qe{};
      qe.ctx_id = kdx::sec_u64(b, e + kEntCtx);
      qe.pid = kdx::sec_u32(b, e + kEntPid);
      qe.tid = kdx::sec_u32(b, e + kEntTid);
      qe.tick = kdx::sec_u64(b, e + kEntTick);
      qe.journal = kdx::sec_u32(b, e + kEntJournal);
      std::memcpy(&qe.op, b + e + kEntOp, 2);
      std::memcpy(qe.position, b + e + kEntPosition, 16);
      qe.state = static_cast<uint8_t>(b[e + kEntState]);
      le.queue.push_back(qe);
    }
    out->locks.push_back(std::move(le));
  }
  out->maxwait = rec->lock.longest_wait;
  out->maxgrant = rec->lock.longest_hold;
  kdx::kdx_spin_release(rec);
  return true;
}

// Where the holder took its lock: "ROUTINE.line", "MAIN.line", "Immediate" or
// "Unknown", read from the holder's own memory. *refused when the holder's
// memory cannot be read at all (the process has ended, or may not be read).
std::string source_location(const QueueEntry& q, bool* refused) {
  *refused = false;
  uint64_t addr = 0;
  std::memcpy(&addr, q.position, 8);
  const uint8_t length = q.position[8];
  uint16_t line = 0;
  int32_t statement = 0;
  std::memcpy(&line, q.position + 10, 2);
  std::memcpy(&statement, q.position + 12, 4);
  // Probing one byte of the holder's memory tells whether it may be read at all.
  char probe = 0;
  const int e = platform::process_read_memory(q.pid, addr != 0 ? addr : 1, &probe, 1);
  if (e != 0 && e != EFAULT) {
    *refused = true;
    return "";
  }
  if (statement < 0) return "Immediate";
  if (addr == 0) return "Unknown";
  std::string name(length, '\0');
  if (length > 0 && platform::process_read_memory(q.pid, addr, name.data(), length) != 0) {
    return "ERROR reading process memory";
  }
  const bool main = name.empty() || name == "1" || name == "000001";
  std::string out = main ? std::string("MAIN") : name;
  out += "." + std::to_string(main ? uint32_t{line} + 1 : uint32_t{line});
  if (out.size() > kSourceMax) out.resize(kSourceMax);
  return out;
}

struct Monitor {
  std::FILE* json = nullptr;
  bool first_file = true;
};

void show_queue_entry(Monitor* m, const QueueEntry& q, bool last) {
  const char* state = q.state == 1 ? "GRANTED" : "PENDING";
  const uint64_t ticks = platform::tick_ms() - q.tick;
  std::printf("%s   %s   Process:   %12d   FileCtx:   0x%llx   Thread:  %12d\n", "   ", state, static_cast<int>(q.pid),
              static_cast<unsigned long long>(q.ctx_id), static_cast<int>(q.tid));
  std::printf("%s             Lockticks: %12lld   routine # %d", "   ", static_cast<long long>(ticks),
              static_cast<int>(q.op));
  if (q.journal != 0) std::printf("   JnlRec#: %12d", static_cast<int>(q.journal));
  if (m->json != nullptr) {
    std::fprintf(m->json,
                 "\t\t\t\t\t\t\t{\n\t\t\t\t\t\t\t\t\"state\": \"%s\",\n\t\t\t\t\t\t\t\t\"process_id\": %u,\n"
                 "\t\t\t\t\t\t\t\t\"filectx\": \"0x%llx\",\n\t\t\t\t\t\t\t\t\"thread_id\": %u,\n"
                 "\t\t\t\t\t\t\t\t\"lockticks\": %llu,\n\t\t\t\t\t\t\t\t\"routine\": %d,\n",
                 state, q.pid, static_cast<unsigned long long>(q.ctx_id), q.tid, static_cast<unsigned long long>(ticks),
                 static_cast<int>(q.op));
  }
  bool refused = false;
  const std::string source = source_location(q, &refused);
  if (refused) {
    std::printf("Unable to open process: %d\n", static_cast<int>(q.pid));
    std::printf(" ERROR: cant open process\n");
  } else {
    std::printf("  Source Location: %s", source.c_str());
  }
  std::printf("\n");
  if (m->json != nullptr) {
    std::fprintf(m->json, "\t\t\t\t\t\t\t\t\"source\": \"%s\"\n\t\t\t\t\t\t\t}%s\n", json_text(source).c_str(),
                 last ? "" : ",");
  }
}

void json_error(Monitor* m, const char* text) {
  if (m->json != nullptr) std::fprintf(m->json, "\t\t\t\"errormsg\": \"%s\"\n", text);
}

void json_spinlock(Monitor* m, const char* name, const kdx::KdxLockRec* rec, bool comma) {
  if (m->json == nullptr) return;
  std::fprintf(m->json, "\t\t\t\"%s\": {\n\t\t\t\t\"maxwaittime\": %u,\n\t\t\t\t\"maxgranttime\": %u\n\t\t\t}%s\n", name,
               rec != nullptr ? rec->lock.longest_wait : 0u, rec != nullptr ? rec->lock.longest_hold : 0u,
               comma ? "," : "");
}

// Shows one file; 1 when it was shown, else the status that stopped it.
kdx::KDX_STATUS show_file(Monitor* m, const char* name) {
  kdx::kdxctx_def* ctx = nullptr;
  kdx::KDX_STATUS st = kdx::kdx_open(&ctx, name, kdx::KDX_MODE_READER, 0);
  if (!kdx::kdx_ok(st)) {
    if (st == ks::CORRUPT) {
      std::printf("%s does NOT appear to be an KDX file\n", name);
      json_error(m, "does not appear to be an KDX file");
    } else if (st == ks::CACHEALLOC) {
      json_error(m, "cannot allocate the cache for this file");
    } else {
      std::printf("Failed to open file %s - status = %d\n", name, static_cast<int>(st));
      json_error(m, "failed to open this file");
    }
    return st;
  }
  if (ctx->cache == nullptr || ctx->cache->rl == nullptr) {
    json_error(m, "record locking not on for this file");
    std::printf("Record Locking not on for %s\n", name);
    (void)kdx::kdx_close(ctx);
    return ks::SUCCESS;
  }
  void* section = ctx->cache->rl;
  std::printf("Record Lock Entries for %s\n", name);
  kdx::kdxcmb_def* cmb = ctx->cache->cmb;
  json_spinlock(m, "filectx_spinlock", &cmb->op_lock, true);
  json_spinlock(m, "filectx_cmb_spinlock", &cmb->cache_lock, true);
  json_spinlock(m, "filectx_filelock_spinlock", static_cast<kdx::KdxLockRec*>(section), true);
  if (m->json != nullptr) std::fprintf(m->json, "\t\t\t\"reclock_buckets\": [\n");
  bool any_bucket = false;
  st = ks::SUCCESS;
  for (int p = 0; p < 2; ++p) {
    Bucket bucket;
    if (!copy_partition(section, p, &bucket)) {
      std::printf("Failure to acquire spinlock\n");
      st = ks::SPINLOCKERR;
      break;
    }
    if (bucket.locks.empty()) continue;
    std::printf("RL Bucket[%d]:spinlock   maxwaittime: %d   maxgranttime %d\n", p, static_cast<int>(bucket.maxwait),
                static_cast<int>(bucket.maxgrant));
    if (m->json != nullptr) {
      std::fprintf(m->json,
                   "%s\t\t\t\t{\n\t\t\t\t\"bucket\": %d,\n\t\t\t\t\"spinlock\": {\n\t\t\t\t\t\"maxwaittime\": %u,\n"
                   "\t\t\t\t\t\"maxgranttime\": %u\n\t\t\t\t},\n\t\t\t\t\"entries\": [\n",
                   any_bucket ? ",\n" : "", p, bucket.maxwait, bucket.maxgrant);
    }
    any_bucket = true;
    for (size_t i = 0; i < bucket.locks.size(); ++i) {
      const LockEntry& le = bucket.locks[i];
      const bool filelock = le.name.blkptr == 2 && le.name.recnum == 1042 && le.name.seqnum == 6484;
      if (filelock) {
        std::printf("*** File lock ***\n");
      } else {
        std::printf("Record lock RFA block#: %d   rec#: %d   seq#: %d\n", static_cast<int>(le.name.blkptr),
                    static_cast<int>(le.name.recnum), static_cast<int>(le.name.seqnum));
      }
      if (m->json != nullptr) {
        std::fprintf(m->json,
                     "\t\t\t\t\t{\n\t\t\t\t\t\t\"filelock\": %s,\n\t\t\t\t\t\t\"rfa_block\": %u,\n"
                     "\t\t\t\t\t\t\"record_number\": %u,\n\t\t\t\t\t\t\"seq_number\": %u,\n\t\t\t\t\t\t\"queue\": [\n",
                     filelock ? "true" : "false", le.name.blkptr, le.name.recnum, le.name.seqnum);
      }
      for (size_t k = 0; k < le.queue.size(); ++k) show_queue_entry(m, le.queue[k], k + 1 == le.queue.size());
      if (m->json != nullptr) {
        std::fprintf(m->json, "\t\t\t\t\t\t]\n\t\t\t\t\t}%s\n", i + 1 == bucket.locks.size() ? "" : ",");
      }
    }
    if (m->json != nullptr) std::fprintf(m->json, "\t\t\t\t]\n\t\t\t}");
  }
  if (m->json != nullptr) std::fprintf(m->json, "\n\t\t\t]\n");
  const uint32_t backup_pid = kdx::sec_u32(section, kBackupPid);
  if (kdx::kdx_ok(st) && backup_pid != 0) {
    kdx::KdxFileInfo info{};
    (void)kdx::kdx_get_file_info(ctx, &info);
    std::printf("   Backup PID: %d   -   Current Record %u of %u\n", static_cast<int>(backup_pid), 0u, info.totreccnt);
    auto* rec = static_cast<kdx::KdxLockRec*>(section);
    std::vector<std::pair<uint32_t, uint8_t>> posted;
    if (kdx::kdx_spin_acquire(rec, kSpinWaitMs) != 1) {
      std::printf("Failure to acquire spinlock\n");
      st = ks::SPINLOCKERR;
    } else {
      kdx::OffsetList list(section);
      uint32_t n = 0;
      for (uint64_t e = list.next(kBkPending); e != kBkPending && n < kdx::kRlBackupEntries; e = list.next(e), ++n) {
        posted.emplace_back(kdx::sec_u32(section, e + kdx::kBkEntBlock),
                            static_cast<const uint8_t*>(section)[e + kdx::kBkEntCopied]);
      }
      kdx::kdx_spin_release(rec);
    }
    for (const auto& pb : posted) {
      std::printf("   backup blk# %d   backup state: %d\n", static_cast<int>(pb.first), static_cast<int>(pb.second));
    }
  }
  (void)kdx::kdx_close(ctx);
  return st;
}

void usage() {
  std::printf(
      "\nCommand Format:\n  KDXLOCKMON files-to-display [-json <filename>]\n"
      "    files-to-display: wildcard filespec of KDX files to display info for\n"
      "    -json: output results in json format to <filename>\n\n");
}

}  // namespace

int kdxlockmon_main(int argc, char** argv) {
  char date[21];
  kdxtool_date_text(date);
  std::printf("KDXLOCKMON V%s (%s)\n", kToolVersion, date);
  if (argc < 2 || argv[1][0] == '\0' || ::strcasecmp(argv[1], "-help") == 0 || std::strcmp(argv[1], "-?") == 0) {
    usage();
    return 1;
  }
  const char* spec = argv[1];
  const char* json_name = nullptr;
  if (std::strcmp(argv[1], "-json") == 0 && argc >= 4) {
    json_name = argv[2];
    spec = argv[3];
  } else if (argc >= 4 && std::strcmp(argv[2], "-json") == 0) {
    json_name = argv[3];
  }
  kdxtool_filescan* scan = nullptr;
  if (!kdx::kdx_ok(kdxtool_filescan_open(&scan, spec))) {
    std::printf("No file path for %s\n", spec);
    return 1;
  }
  Monitor m;
  if (json_name != nullptr) {
    m.json = std::fopen(json_name, "we");
    if (m.json == nullptr) {
      std::printf("Unable to open json file %s for writing\n", json_name);
      kdxtool_filescan_close(scan);
      return 1;
    }
    std::fprintf(m.json, "{\n\t\"version\": \"%s\",\n\t\"datetime\": \"%s\",\n\t\"files\": [\n", kToolVersion, date);
  }
  int rc = 0;
  if (scan->names.empty()) {
    std::printf("No such file as %s\n", spec);
    rc = 1;
  }
  for (const std::string& name : scan->names) {
    if (m.json != nullptr) {
      std::fprintf(m.json, "%s\t\t{\n\t\t\t\"file\": \"%s\",\n", m.first_file ? "" : ",\n", json_text(name).c_str());
      m.first_file = false;
    }
    const kdx::KDX_STATUS st = show_file(&m, name.c_str());
    if (m.json != nullptr) std::fprintf(m.json, "\t\t}");
    std::fflush(stdout);
    if (st == ks::VERSIONS) {
      kdxtool_print_versions_error(st, true);
      rc = 999;
      break;
    }
    if (!kdx::kdx_ok(st)) rc = 1;
  }
  kdxtool_filescan_close(scan);
  if (m.json != nullptr) {
    std::fprintf(m.json, "%s\t]\n}\n", m.first_file ? "" : "\n");
    if (std::fclose(m.json) != 0) {
      std::printf("Unable to write json file %s\n", json_name);
      rc = rc == 0 ? 1 : rc;
    }
  }
  return rc;
}

}  // namespace tv::tools
