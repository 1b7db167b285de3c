// kdxrestore: rebuilds record files from their backup files. Each
// ".KDX_BACKUP" file matched becomes a new record file of the same definition
// (prologue, keys, attributes) in the output directory, holding every record
// of the backup; every other file matched is copied there unchanged. Records
// refused as duplicates are shown with their key values and skipped.
// The records are stored first and the keys built from their sorted values
// (kdx/bulk_load.h); a file the bulk load refuses (a duplicate in a key that
// allows none, or any failure of the load) is restored again record by record
// through the keyed add, which shows and skips the duplicates. Either way the
// file is made as NAME.tmp and renamed once complete and on the disk.
#include <strings.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "common/rcutl_system.h"
#include "kdx/bulk_load.h"
#include "kdx/cache_section.h"
#include "kdx/create.h"
#include "kdx/key_bucket.h"
#include "kdx/open_close.h"
#include "kdx/os_layer.h"
#include "kdx/record_ops.h"
#include "platform/clock.h"
#include "platform/file.h"
#include "platform/file_replace.h"
#include "tools/backup_format.h"
#include "tools/load_cache.h"
#include "tools/backup_mains.h"
#include "tools/backup_setup.h"
#include "tools/key_dump.h"
#include "tools/tool_output.h"
#include "tools/tool_path.h"
#include "tools/work_queue.h"

namespace tv::tools {

namespace {

namespace ks = kdx::ks;


struct Options {
  bool cont = false, stats = false, nocrc = false, fastcrc = false, maxcache = false;
  bool readahead = false;   // accepted; reads go through the system's own read-ahead
};

struct RestoreCtx;
struct QNode {
  kdxtool_qentry links{};
  RestoreCtx* owner = nullptr;
};

struct RestoreCtx {
  QNode node;
  std::string in, out;
  std::string tmp;        // the file as it is made: out + ".tmp", renamed to out when complete
  size_t out_stem = 0;   // length of out before its extension when it is a backup's name; 0 otherwise
  bool plain = false;
  std::unique_ptr<BackupReader> reader = std::make_unique<BackupReader>();
  kdx::kdxplg_def plg{};
  bool have_plg = false;
  std::vector<kdx::kdxkeydef_def> keys;
  std::vector<uint8_t> attr;
  kdx::kdxctx_def* nctx = nullptr;
  kdx::KdxBulkLoad* bulk = nullptr;   // the bulk load under way, null on the keyed path
  bool keyed = false;                 // records go through the keyed add (the second pass)
  bool redo = false;                  // the bulk load failed: restore again through the keyed add
  uint64_t start_ms = 0;
  uint32_t added = 0, duplicates = 0;
  uint64_t in_bytes = 0;
  std::atomic<uint64_t> done_bytes{0};
  kdx::KDX_STATUS status = ks::SUCCESS;
  int os_error = 0;
  RestoreCtx() { node.owner = this; }
};

struct State {
  Options opt;
  kdxtool_queue pending, copy, done, failed;
  uint32_t files = 0, out_restore = 0, out_copy = 0, good = 0, errors = 0;   // under the console lock
  uint64_t total_bytes = 0;
  std::vector<RestoreCtx*> all;   // live contexts for the progress line; owned through the queues
  uint64_t finished_bytes = 0;   // bytes of contexts already freed
};

void push(kdxtool_queue* q, RestoreCtx* c) { kdxtool_queue_push(q, &c->node.links); }
RestoreCtx* pop(kdxtool_queue* q) {
  kdxtool_qentry* e = nullptr;
  if (kdxtool_queue_pop(q, &e) == 0) return nullptr;
  return reinterpret_cast<QNode*>(e)->owner;
}

void print_status_locked(const char* fmt, const std::string& a, const std::string& b, kdx::KDX_STATUS st) {
  char msg[2 * kMaxFilespec + 64];
  std::snprintf(msg, sizeof msg, fmt, a.c_str(), b.c_str());
  kdxtool_print_status_locked(msg, st);
}

// ---- preparing ---------------------------------------------------------------

void count_failed(State* s, std::unique_ptr<RestoreCtx> c, kdx::KDX_STATUS st) {
  c->status = st;
  kdxtool_console_lock();
  ++s->files;
  ++s->errors;
  kdxtool_console_unlock();
  push(&s->failed, c.release());
}

kdx::KDX_STATUS prepare_file(State* s, const std::string& in, const std::string& outdir, bool plain) {
  auto c = std::make_unique<RestoreCtx>();
  c->in = in;
  char name[kMaxFilespec];
  kdxtool_path_name(in.c_str(), name);
  c->out = outdir + name;
  c->plain = plain;
  uint32_t bytes = 0;
  if (kdx::kdx_ok(kdx::kdx_os_file_size(in.c_str(), &bytes))) c->in_bytes = bytes;
  s->total_bytes += c->in_bytes;
  kdxtool_console_lock();
  std::printf("  Preparing restore of %s\n", in.c_str());
  std::fflush(stdout);
  kdxtool_console_unlock();
  if (plain) {
    kdxtool_console_lock();
    ++s->files;
    ++s->out_copy;
    kdxtool_console_unlock();
    s->all.push_back(c.get());
    push(&s->copy, c.release());
    return ks::SUCCESS;
  }
  char ext[kMaxFilespec];
  kdxtool_path_ext(c->out.c_str(), ext);
  if (::strcasecmp(ext, ".KDX_BACKUP") == 0) {
    // The record file's extension, in its case: from the name the backup
    // recorded (its header, read first by the restore), until then the
    // letters "KDX" of the backup's own extension as they are written.
    c->out.resize(c->out.size() - std::strlen(ext));
    c->out_stem = c->out.size();
    c->out.append(ext, 4);
  }
  const kdx::KDX_STATUS st = c->reader->open(in.c_str());
  if (!kdx::kdx_ok(st)) {
    // A backup that cannot be read is a failed file, listed at the end.
    print_status_locked(st == ks::OPENERR ? "Failure to open input file %s%s" : "Failure to read restore file first block %s%s",
                        in, "", st);
    c->os_error = c->reader->os_error();
    count_failed(s, std::move(c), st);
    return ks::SUCCESS;
  }
  kdxtool_console_lock();
  ++s->files;
  ++s->out_restore;
  kdxtool_console_unlock();
  s->all.push_back(c.get());
  push(&s->pending, c.release());
  return ks::SUCCESS;
}

// ---- restoring one file ------------------------------------------------------------

kdx::KDX_STATUS create_file(State* s, RestoreCtx* c) {
  if (!c->have_plg || c->nctx != nullptr) return ks::CORRUPT;
  kdx::kdxplg_def plg = c->plg;
  if (s->opt.fastcrc) plg.fileflags = (plg.fileflags & ~(0x8u | 0x80u | 0x200u)) | 0x100u;
  std::vector<const kdx::kdxkeydef_def*> keys;
  for (const kdx::kdxkeydef_def& k : c->keys) keys.push_back(&k);
  const int64_t cache = s->opt.maxcache ? kMaxCacheBytes : kDefaultCacheBytes;
  c->tmp = c->out + ".tmp";
  kdx::KDX_STATUS st =
      kdx::kdx_create_from_layout(&c->nctx, c->tmp.c_str(), &plg, keys.data(), static_cast<uint32_t>(keys.size()),
                                  c->attr.data(), static_cast<uint32_t>(c->attr.size()), cache);
  if (!kdx::kdx_ok(st)) {
    c->nctx = nullptr;
    print_status_locked("Failure to create file %s from %s", c->out, c->in, st);
    return st;
  }
  if (s->opt.nocrc && !s->opt.fastcrc) c->nctx->flags |= kdx::KDX_CF_NOCRC;
  // Records keep the numbers they carry; a full cache writes back nearly all;
  // the prologue (its record count changes with every add) stays in the
  // cache's copy until the next flush, not written to block 1 per record.
  c->nctx->flags |= kdx::KDX_CF_NOAUTOSEQ | kdx::KDX_CF_FLUSHMOST | kdx::KDX_CF_DEFERPLG;
  for (const kdx::kdxkeydef_def& k : c->keys) {
    if (k.keyflag & kdx::KDX_KF_AUTOSEQ) (void)kdx::kdx_set_autoseq(c->nctx, k.keynum, k.autoseqnum);
  }
  // A file the bulk load cannot start on is restored through the keyed add.
  if (!c->keyed && !kdx::kdx_ok(kdx::kdx_bulk_begin(c->nctx, &c->bulk))) c->bulk = nullptr;
  c->start_ms = platform::tick_ms();
  return ks::SUCCESS;
}

// The value of key `k` in a record: its segments' bytes one after the other.
std::vector<uint8_t> key_value(const kdx::kdxkeydef_def& k, const std::vector<uint8_t>& rec) {
  std::vector<uint8_t> v;
  for (uint32_t i = 0; i < k.numsegs && i < static_cast<uint32_t>(kdx::kMaxKeySegs); ++i) {
    const kdx::kdxkeyseg_def& seg = k.keysegs[i];
    for (uint32_t b = 0; b < seg.segsize; ++b) v.push_back(seg.segoff + b < rec.size() ? rec[seg.segoff + b] : 0);
  }
  return v;
}

void report_duplicate(RestoreCtx* c, const std::vector<uint8_t>& rec) {
  kdxtool_console_lock();
  const std::string refused = kdx::kdx_dup_key_name(c->nctx);
  std::vector<uint8_t> found(std::max<size_t>(c->plg.maxrecsize, rec.size()) + 1);
  for (const kdx::kdxkeydef_def& k : c->keys) {
    if (!(k.keyflag & kdx::KDX_KF_NODUPS)) continue;
    const std::vector<uint8_t> value = key_value(k, rec);
    kdx::kdxrecptr_def rp{};
    kdx::kdxkeyptr_def pos{};
    uint32_t len = 0;
    const kdx::KDX_STATUS st = kdx::kdx_find_by_key(c->nctx, &rp, static_cast<uint32_t>(found.size()), found.data(),
                                                    &len, &pos, value.data(), k.keynum);
    std::vector<uint8_t> got(found.begin(), found.begin() + std::min<size_t>(len, found.size()));
    char name[33] = {};
    std::memcpy(name, k.keyname, 32);
    if ((kdx::kdx_ok(st) && key_value(k, got) == value) || refused == name) {
      char label[kMaxFilespec + 80];
      std::snprintf(label, sizeof label, "Key %s (#%d) duplicate in File %s", name, k.keynum, c->out.c_str());
      kdx_dump_key_value(&k, rec.data(), static_cast<uint32_t>(rec.size()), label, 0, stdout);
    }
  }
  std::string shown(rec.begin(), rec.end());
  std::replace(shown.begin(), shown.end(), '\0', ' ');
  std::printf("[[start_duplicate]]\n%s\n[[end_duplicate]]\n", shown.c_str());
  std::fflush(stdout);
  kdxtool_console_unlock();
}

kdx::KDX_STATUS add_record(State* s, RestoreCtx* c, const std::vector<uint8_t>& rec) {
  if (c->nctx == nullptr) return ks::CORRUPT;   // a record before the file's description
  kdx::kdxrecptr_def rp{};
  if (c->bulk != nullptr) {
    const kdx::KDX_STATUS bs = kdx::kdx_bulk_add(c->bulk, rec.data(), static_cast<uint32_t>(rec.size()), &rp);
    if (kdx::kdx_ok(bs)) {
      ++c->added;
      return ks::SUCCESS;
    }
    c->redo = true;   // the keyed add decides what becomes of this record
    return bs;
  }
  const kdx::KDX_STATUS st = kdx::kdx_put_record(c->nctx, &rp, rec.data(), static_cast<uint32_t>(rec.size()));
  if (st == ks::DUPKEY) {
    report_duplicate(c, rec);
    ++c->duplicates;
    return ks::SUCCESS;
  }
  if (kdx::kdx_ok(st) || st == ks::NOMORE) {
    ++c->added;
    return ks::SUCCESS;
  }
  if (s->opt.cont) {
    if (kdx::kdx_ok(c->status)) c->status = st;
    return ks::SUCCESS;
  }
  return st;
}

void final_stats(RestoreCtx* c) {
  const uint64_t t = platform::tick_ms() - c->start_ms;
  const uint32_t secs = static_cast<uint32_t>(t / 1000);
  std::printf("Restored %u records in %u.%03u seconds at %u records per second\n", c->added, secs,
              static_cast<uint32_t>(t % 1000), c->added / std::max<uint32_t>(1, secs));
  if (c->duplicates > 0) std::printf("?? Duplicate key records:  %u\n", c->duplicates);
  uint32_t rdphy = 0, rdio = 0, wrtphy = 0, wrtio = 0;
  (void)kdx::kdx_cache_counters(c->nctx, &rdphy, &rdio, &wrtphy, &wrtio);
  auto fix = [](uint32_t* r, uint32_t* p) {
    if (*r == 0) {
      *r = 1;
      ++*p;
    }
  };
  fix(&rdio, &rdphy);
  fix(&wrtio, &wrtphy);
  std::printf("   Cache Read  Stats: Hit%% %3d - RDPHY  %10d - RDIO  %10d\n",
              static_cast<int>(kdxtool_hit_percent(rdio, rdphy)), static_cast<int>(rdphy), static_cast<int>(rdio));
  std::printf("   Cache Write Stats: Hit%% %3d - WRTPHY %10d - WRTIO %10d\n",
              static_cast<int>(kdxtool_hit_percent(wrtio, wrtphy)), static_cast<int>(wrtphy), static_cast<int>(wrtio));
  std::fflush(stdout);
}

// The restored file takes the extension of the record file the backup was
// made from, as it was written there (".kdx" stays ".kdx": on this system
// "NAME.KDX" is another file, and programs and structure files name the one
// they were given).
void use_recorded_extension(RestoreCtx* c, const std::vector<uint8_t>& header) {
  std::string path;
  if (c->out_stem == 0 || c->nctx != nullptr || !backup_header_input_path(header, &path)) return;
  char name[kMaxFilespec], ext[kMaxFilespec];
  kdxtool_path_name(path.substr(0, kMaxFilespec - 1).c_str(), name);
  kdxtool_path_ext(name, ext);
  if (::strcasecmp(ext, ".KDX") == 0) c->out.replace(c->out_stem, std::string::npos, ext);
}

kdx::KDX_STATUS read_backup(State* s, RestoreCtx* c) {
  std::string tag;
  std::vector<uint8_t> data;
  kdx::KDX_STATUS st = ks::SUCCESS;
  bool ended = false;
  // The backup is read and decoded on a thread of its own while the records
  // are stored here.
  BackupReadAhead ahead(c->reader.get());
  while (!ended) {
    st = ahead.next(&tag, &data);
    c->done_bytes.store(uint64_t{ahead.blocks_read()} * 512, std::memory_order_relaxed);
    if (st == ks::NOMORE) {
      // Every backup ends with "EOF ": one without it was cut short, and its
      // records would be a part of the file passed off as the whole.
      st = ks::CORRUPT;
      break;
    }
    if (!kdx::kdx_ok(st)) break;
    if (backup_tag_is(tag, "REC ")) {
      st = add_record(s, c, data);
    } else if (backup_tag_is(tag, "BHDR")) {
      use_recorded_extension(c, data);
    } else if (backup_tag_is(tag, "PLG ")) {
      if (data.size() != sizeof(kdx::kdxplg_def) || c->have_plg) st = ks::CORRUPT;
      else std::memcpy(&c->plg, data.data(), sizeof c->plg), c->plg.keydefptr = 0, c->have_plg = true;
    } else if (backup_tag_is(tag, "KYDF")) {
      if (data.size() != sizeof(kdx::kdxkeydef_def) || c->keys.size() >= 255 || c->nctx != nullptr) {
        st = ks::CORRUPT;
      } else {
        kdx::kdxkeydef_def k;
        std::memcpy(&k, data.data(), sizeof k);
        if (k.numsegs > kdx::kMaxKeySegs) st = ks::BADKEYSEG;
        k.keydefptr = 0;
        if (!c->keys.empty()) c->keys.back().keydefptr = k.ident.blknum;
        c->keys.push_back(k);
      }
    } else if (backup_tag_is(tag, "ATTR")) {
      c->attr = data;
    } else if (backup_tag_is(tag, "EHDR")) {
      st = create_file(s, c);
    } else if (backup_tag_is(tag, "EOF ")) {
      ended = true;
    }
    if (!kdx::kdx_ok(st)) break;
  }
  if (kdx::kdx_ok(st) && c->nctx == nullptr) st = ks::CORRUPT;   // no file was described
  if (c->bulk != nullptr && !c->redo) {
    // The keys of the records stored (all of them, or those before a damaged
    // part of the backup, as the keyed add would have left them).
    if (!kdx::kdx_ok(kdx::kdx_bulk_finish(c->bulk))) c->redo = true;
  }
  kdx::kdx_bulk_end(c->bulk);
  c->bulk = nullptr;
  return st;
}

// Forgets the first pass (its file deleted) for the keyed restore of the same
// backup from its start.
kdx::KDX_STATUS restart_keyed(RestoreCtx* c) {
  if (c->nctx != nullptr) (void)kdx::kdx_close(c->nctx);
  c->nctx = nullptr;
  if (!c->tmp.empty()) (void)kdx::kdx_os_delete_file(c->tmp.c_str());
  c->reader = std::make_unique<BackupReader>();
  c->plg = kdx::kdxplg_def{};
  c->have_plg = false;
  c->keys.clear();
  c->attr.clear();
  c->added = c->duplicates = 0;
  c->status = ks::SUCCESS;
  c->os_error = 0;
  c->redo = false;
  c->keyed = true;
  return c->reader->open(c->in.c_str());
}

// Puts the finished file under its name once it is on the disk: a killed run
// never leaves a file there that holds only part of the backup.
kdx::KDX_STATUS commit_output(RestoreCtx* c) {
  int fd = -1;
  int e = platform::file_open(c->tmp.c_str(), platform::kFileRead | platform::kFileWrite, &fd);
  if (e == 0) {
    e = platform::file_fsync(fd);
    platform::file_close(fd);
  }
  if (e == 0) e = platform::file_rename(c->tmp.c_str(), c->out.c_str());
  if (e == 0) e = platform::file_sync_folder_of(c->out.c_str());
  if (e == 0) return ks::SUCCESS;
  c->os_error = e;
  return ks::WRITEERR;
}

void close_output(State* s, RestoreCtx* c) {
  if (c->nctx == nullptr) return;
  const kdx::KDX_STATUS cs = kdx::kdx_close(c->nctx);
  c->nctx = nullptr;
  if (kdx::kdx_ok(c->status) && !kdx::kdx_ok(cs)) c->status = cs;
  if (!kdx::kdx_ok(c->status) && !s->opt.cont) {
    (void)kdx::kdx_os_delete_file(c->tmp.c_str());
    return;
  }
  const kdx::KDX_STATUS ws = commit_output(c);
  if (kdx::kdx_ok(c->status)) c->status = ws;
  if (!kdx::kdx_ok(ws)) (void)kdx::kdx_os_delete_file(c->tmp.c_str());
}

// ---- workers --------------------------------------------------------------------------

void finish(State* s, RestoreCtx* c) {
  push(&s->done, c);
  kdxtool_console_lock();
  if (c->plain) --s->out_copy;
  else --s->out_restore;
  kdxtool_console_unlock();
}

void restore_thread(State* s) {
  while (RestoreCtx* c = pop(&s->pending)) {
    kdx::KDX_STATUS st = read_backup(s, c);
    if (c->redo) {
      st = restart_keyed(c);
      if (kdx::kdx_ok(st)) st = read_backup(s, c);
    }
    if (!kdx::kdx_ok(st) && kdx::kdx_ok(c->status)) c->status = st;
    if (!kdx::kdx_ok(c->status) && c->os_error == 0) c->os_error = c->reader->os_error();
    if (s->opt.stats && c->nctx != nullptr) {
      kdxtool_console_lock();
      final_stats(c);
      kdxtool_console_unlock();
    }
    close_output(s, c);
    finish(s, c);
  }
}

void copy_thread(State* s) {
  while (RestoreCtx* c = pop(&s->copy)) {
    c->status = kdx::kdx_os_copy_file(c->in.c_str(), c->out.c_str(), 0);
    if (!kdx::kdx_ok(c->status)) c->os_error = static_cast<int>(kdx::kdx_os_last_error());
    c->done_bytes.store(c->in_bytes);
    finish(s, c);
  }
}

bool start_workers(State* s, int want, void (*body)(State*), kdxtool_queue* q, const char* what,
                   std::vector<std::thread>* threads) {
  bool ok = true;
  if (backup_start_threads(s, want, body, what, threads, &ok) == 0) {
    // Nobody would do these files: they fail instead of being waited for.
    while (RestoreCtx* c = pop(q)) {
      c->status = ks::NOTHREAD;
      finish(s, c);
    }
  }
  return ok;
}

void usage() {
  std::printf("\nCommand Format:\n"
              "  KDXRESTORE infilespecs outfilepath [flag1 flag2 ...]\n"
              "    infilespecs: comma separated list of files to restore\n"
              "    outfilepath: directory to store the files in\n"
              "    flags:       OPTIONAL flags\n"
              "      -continue:      continue record adds in spite of errors\n"
              "      -stats:         output stats from the restore\n"
              "      -nocrc:         Don't do CRC processing on new file\n"
              "      -fastcrc:       Use FAST CRCs on new file\n"
              "      -maxcache:      Use Maximum available cachesize\n"
              "      -readahead:     Use a large readahead buffer\n"
              "      -multiprocess:  enable multiprocess cooperation\n"
              "Alternate Command Format:\n"
              "  KDXRESTORE -include filewithspecs [flag1 flag2 ...]\n"
              "    -include:      tells KDXRESTORE to use next param\n"
              "    filewithspecs: textfilespec with infilespecs and outfilepaths\n"
              "    flags:         OPTIONAL flags\n"
              "      -continue:     continue record adds in spite of errors\n"
              "      -stats:        output stats from the restore\n"
              "      -nocrc:        Don't do CRC processing on new file\n"
              "      -fastcrc:      Use FAST CRCs on new file\n"
              "      -maxcache:   Use Maximum available cachesize\n"
              "      -readahead:  Use a large readahead buffer\n"
              "      -multiprocess:  enable multiprocess cooperation\n"
              "\n");
}

kdx::KDX_STATUS check_output(State* s, const char* inputs, const char* outdir) {
  return backup_add_specs(inputs, outdir, [s](const std::string& file, const std::string& dir) {
    char ext[kMaxFilespec];
    kdxtool_path_ext(file.c_str(), ext);
    return prepare_file(s, file, dir, ::strcasecmp(ext, ".KDX_BACKUP") != 0);
  });
}

kdx::KDX_STATUS include_file(State* s, const char* name) {
  kdx::KDX_STATUS result = ks::SUCCESS;
  const kdx::KDX_STATUS read = backup_read_include(
      name, [&](const std::string& clean, const std::string& inputs, const std::string& out) {
        const kdx::KDX_STATUS st = out.empty() ? ks::BADFILESPEC : check_output(s, inputs.c_str(), out.c_str());
        if (kdx::kdx_ok(st)) return true;
        std::printf("??Error processing line \"%s\"\n", clean.c_str());
        result = st;
        return false;
      });
  return kdx::kdx_ok(read) ? result : read;
}

}  // namespace

int kdxrestore_main(int argc, char** argv) {
  std::printf("KDXRESTORE V%s\n", kToolVersion);
  if (argc < 2 || argv[1][0] == '\0' || ::strcasecmp(argv[1], "-help") == 0 || std::strcmp(argv[1], "-?") == 0) {
    usage();
    return 2;
  }
  if (argc < 3 || argv[2][0] == '\0') {
    std::printf("You must specify an output path\n");
    usage();
    return 2;
  }
  State s;
  for (int i = 3; i < argc; ++i) {
    const char* a = argv[i];
    if (::strcasecmp(a, "-continue") == 0) {
      s.opt.cont = true;
    } else if (::strcasecmp(a, "-stats") == 0) {
      s.opt.stats = true;
    } else if (::strcasecmp(a, "-nocrc") == 0) {
      s.opt.nocrc = true;
    } else if (::strcasecmp(a, "-fastcrc") == 0) {
      s.opt.fastcrc = true;
    } else if (::strcasecmp(a, "-maxcache") == 0) {
      s.opt.maxcache = true;
      std::printf("  maxcache (write) buffer activated. Size: %s\n", "6GB");
    } else if (::strcasecmp(a, "-readahead") == 0) {
      s.opt.readahead = true;
      std::printf("  readahead buffer activated. Max: %s\n", "250MB");
    } else if (::strcasecmp(a, "-multiprocess") == 0) {
      std::printf("  multiprocess cooperation activated.\n");
    } else if (a[0] == '-') {
      std::printf("  unknown argument: %s.\n", a);
      return 1;
    }
  }
  kdx::KDX_STATUS st =
      ::strcasecmp(argv[1], "-include") == 0 ? include_file(&s, argv[2]) : check_output(&s, argv[1], argv[2]);
  int exit_code = 0;
  if (!kdx::kdx_ok(st)) {
    if (st == ks::VERSIONS) {
      std::printf(kIncompatibleVersionsText, static_cast<int>(st));
      exit_code = 999;
    } else {
      kdxtool_print_status("Failure to setup files for backup", st);
      exit_code = 2;
    }
    for (kdxtool_queue* q : {&s.pending, &s.copy, &s.failed}) {
      while (RestoreCtx* c = pop(q)) delete c;
    }
    return exit_code;
  }
  char date[21];
  kdxtool_date_text(date);
  std::printf("\n--Restore started %s -- Number of files: %u\n", date, s.files);
  std::fflush(stdout);
  std::vector<std::thread> threads;
  const uint64_t start_ms = platform::tick_ms();
  bool started = start_workers(&s, std::min<int>(static_cast<int>(s.out_restore), 2), restore_thread, &s.pending,
                               "Failure to create KDX restore thread", &threads);
  started = start_workers(&s, std::min<int>(static_cast<int>(s.out_copy), 2), copy_thread, &s.copy,
                          "Failure to create copy thread", &threads) && started;
  if (!started) exit_code = 2;
  const uint64_t last_progress = backup_collect_done<RestoreCtx>(
      &s, pop, [&] { return s.out_restore != 0 || s.out_copy != 0; },
      [&](RestoreCtx* c) {
        kdxtool_console_lock();
        const bool good = kdx::kdx_ok(c->status);
        if (good) {
          ++s.good;
          std::printf("  Restored %s\n       to: %s\n", c->in.c_str(), c->out.c_str());
        } else {
          std::printf("  ???Restore of %s Failed\n", c->in.c_str());
          ++s.errors;
        }
        kdxtool_console_unlock();
        return good;
      },
      [&](RestoreCtx* c) {
        push(&s.failed, c);
        exit_code = 2;
      },
      start_ms);
  for (std::thread& t : threads) t.join();
  if (last_progress != start_ms) backup_progress_line(s.total_bytes, s.total_bytes, platform::tick_ms() - start_ms, true);
  std::printf("\nFiles SUCCESSFUL:  %u\n", s.good);
  if (s.opt.cont) std::printf("\nFiles CONTINUED with ERRORS: %u\n", s.errors);
  else std::printf("\nFiles with ERRORS and DELETED: %u\n", s.errors);
  while (RestoreCtx* c = pop(&s.failed)) {
    backup_print_failure(c->out.empty() ? c->in : c->out, c->status, c->os_error);
    delete c;
    exit_code = 2;
  }
  kdxtool_date_text(date);
  std::printf("\n--Restore completed %s\n", date);
  std::fflush(stdout);
  return exit_code;
}

}  // namespace tv::tools
