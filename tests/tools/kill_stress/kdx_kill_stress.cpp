// kdx_kill_stress: writers and readers sharing one record file (and its shared
// cache) are killed with SIGKILL at random moments by a driver, which starts
// each one again at once; every so often all of them die together, so that the
// next openers find an abandoned cache. At the end the file must hold exactly
// every operation a writer was told had finished (and of the one each was
// inside when killed, all or nothing), by every key, and pass kdxchk.
//
//   kdx_kill_stress <folder> <seed> <kills> [writers] [readers]
//
// Seed 0 picks one (printed, to replay it). The folder is made, and emptied
// of an earlier run's file and logs.
// Each writer keeps a log of its own records (<folder>/w<slot>.log): a line
// before each operation and one after it returned, each one write(), so a kill
// leaves whole lines. Its replacement reads the log and, for an operation left
// without its answer, looks in the file for what became of it. Readers check
// that every record they meet is whole. Exit status 0 when everything held.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "kdx/kdx.h"
#include "tools/checker.h"

namespace {

namespace kdx = tv::kdx;
constexpr uint32_t kRecLen = 48;
constexpr uint32_t kIdsPerSlot = 1000000;

// Key 1: bytes 0-7 no duplicates; key 2: 8-11 with duplicates; key 3: 12-15
// unsigned, no duplicates (the slot and the writer's operation number).
bool make_file(const std::string& path) {
  kdx::kdxfile_def* def = nullptr;
  if (kdx::kdx_new_file_def(&def, kRecLen, 0, 2, 0, 0) != 1) return false;
  const struct {
    uint32_t off;
    uint16_t size, type;
    uint32_t flags;
  } keys[] = {{0, 8, 1, kdx::KDX_KF_NODUPS}, {8, 4, 1, 0}, {12, 4, 21, kdx::KDX_KF_NODUPS}};
  for (const auto& k : keys) {
    kdx::kdxkey_def* key = nullptr;
    if (kdx::kdx_add_key(def, &key, 1, 0, "K", 0, k.flags, 0) != 1) return false;
    if (kdx::kdx_add_segment(key, k.off, k.size, k.type) != 1) return false;
  }
  kdx::kdxctx_def* ctx = nullptr;
  if (kdx::kdx_create(&ctx, path.c_str(), def, 0) != 1) return false;
  return kdx::kdx_close(ctx) == 1;
}

// The record of id at version ver (a writer's operation number, unique in its slot).
std::vector<uint8_t> record(uint32_t id, uint32_t ver) {
  std::vector<uint8_t> r(kRecLen, 0);
  std::snprintf(reinterpret_cast<char*>(r.data()), 9, "R%07u", id);
  std::snprintf(reinterpret_cast<char*>(r.data()) + 8, 5, "G%03u", (id + ver) % 5);
  const uint32_t k3 = ((id / kIdsPerSlot) << 26) | (ver & 0x3FFFFFF);
  std::memcpy(r.data() + 12, &k3, 4);
  std::snprintf(reinterpret_cast<char*>(r.data()) + 16, 32, "v%u", ver);
  return r;
}

// The id and version a record's bytes name, when it is one record() makes.
bool parse(const uint8_t* buf, uint32_t* id, uint32_t* ver) {
  if (std::sscanf(reinterpret_cast<const char*>(buf), "R%7u", id) != 1) return false;
  if (std::sscanf(reinterpret_cast<const char*>(buf) + 16, "v%u", ver) != 1) return false;
  return std::memcmp(buf, record(*id, *ver).data(), kRecLen) == 0;
}

// The record of id in the file: 1 found (*ver), 0 absent, -1 the engine failed.
int lookup(kdx::kdxctx_def* ctx, uint32_t id, uint32_t* ver, kdx::kdxrecptr_def* rp, kdx::KDX_STATUS* st) {
  char key[9];
  std::snprintf(key, sizeof key, "R%07u", id);
  uint8_t buf[kRecLen];
  uint32_t len = 0;
  kdx::kdxkeyptr_def pos{};
  *st = kdx::kdx_find_by_key(ctx, rp, kRecLen, buf, &len, &pos, key, 1);
  if (*st == 108 || *st == 68) return 0;
  if (*st != 1) return -1;
  uint32_t got = 0;
  if (std::memcmp(buf, key, 8) != 0) return 0;
  if (!parse(buf, &got, ver) || got != id) {
    *st = 0;
    return -1;
  }
  return 1;
}

void fail(const char* role, int slot, const char* what, uint32_t id, kdx::KDX_STATUS st, int code) {
  std::fprintf(stderr, "%s %d (pid %d): %s, id %u, status %u\n", role, slot, int(::getpid()), what, id, unsigned(st));
  std::fflush(stderr);
  ::_exit(code);
}

// A writer's log, replayed: its records, the operation number to use next, and
// the operation left without an answer (kind -1 none).
struct WriterState {
  std::map<uint32_t, uint32_t> live;   // id -> version
  std::set<uint32_t> gone;             // ids deleted
  uint32_t next_id = 1, next_ver = 1;
  int pending_kind = -1;
  uint32_t pending_id = 0, pending_ver = 0;
};

WriterState replay(const std::string& log) {
  WriterState w;
  std::ifstream in(log);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream ls(line);
    char tag = 0;
    ls >> tag;
    if (tag == 'I') {
      ls >> w.pending_kind >> w.pending_id >> w.pending_ver;
      w.next_ver = std::max(w.next_ver, w.pending_ver + 1);
      if (w.pending_kind == 0) w.next_id = std::max(w.next_id, w.pending_id % kIdsPerSlot + 1);
    } else if (tag == 'A' && w.pending_kind >= 0) {
      if (w.pending_kind == 2) {
        w.live.erase(w.pending_id);
        w.gone.insert(w.pending_id);
      } else {
        w.live[w.pending_id] = w.pending_ver;
      }
      w.pending_kind = -1;
    } else if (tag == 'R' && w.pending_kind >= 0) {
      int present = 0;
      uint32_t ver = 0;
      ls >> present >> ver;
      if (present) {
        w.live[w.pending_id] = ver;
        w.gone.erase(w.pending_id);
      } else {
        w.live.erase(w.pending_id);
        if (w.pending_kind != 0) w.gone.insert(w.pending_id);
      }
      w.pending_kind = -1;
    }
  }
  return w;
}

void append(int fd, const std::string& line) {
  if (::write(fd, line.data(), line.size()) != ssize_t(line.size())) ::_exit(40);
}

// Settles the operation a killed writer left without its answer, by the file:
// 0, or the exit code of the fault found (its message on stderr).
// REQUIRES: the file open; nobody else writes this slot's records.
int settle(kdx::kdxctx_def* ctx, WriterState* w, int fd, int slot) {
  if (w->pending_kind < 0) return 0;
  uint32_t ver = 0;
  kdx::kdxrecptr_def rp{};
  kdx::KDX_STATUS st = 0;
  const int r = lookup(ctx, w->pending_id, &ver, &rp, &st);
  kdx::kdx_release_pending(ctx);
  if (r < 0) {
    std::fprintf(stderr, "slot %d: settling its last operation, id %u: status %u\n", slot, w->pending_id, unsigned(st));
    return 41;
  }
  // Before: the id absent (an add) or at its acknowledged version; after: the
  // new version (an add or update) or absent (a delete). Anything else is a
  // half operation or a lost one.
  const auto it = w->live.find(w->pending_id);
  const bool before = w->pending_kind == 0 ? r == 0 : (r == 1 && it != w->live.end() && ver == it->second);
  const bool after = w->pending_kind == 2 ? r == 0 : (r == 1 && ver == w->pending_ver);
  if (!before && !after) {
    std::fprintf(stderr, "slot %d: its last operation (kind %d, id %u, version %u) is neither done nor undone: %s %u\n",
                 slot, w->pending_kind, w->pending_id, w->pending_ver, r == 1 ? "found at version" : "absent", ver);
    return 42;
  }
  append(fd, r == 1 ? "R 1 " + std::to_string(ver) + "\n" : std::string("R 0 0\n"));
  if (r == 1) {
    w->live[w->pending_id] = ver;
    w->gone.erase(w->pending_id);
  } else {
    w->live.erase(w->pending_id);
    if (w->pending_kind != 0) w->gone.insert(w->pending_id);
  }
  w->pending_kind = -1;
  return 0;
}

[[noreturn]] void writer(const std::string& path, const std::string& folder, int slot, uint32_t seed) {
  const std::string log = folder + "/w" + std::to_string(slot) + ".log";
  WriterState w = replay(log);
  const int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
  if (fd < 0) ::_exit(43);
  std::mt19937 rng(seed);
  kdx::kdxctx_def* ctx = nullptr;
  kdx::KDX_STATUS st = kdx::kdx_open(&ctx, path.c_str(), kdx::KDX_MODE_SHARED, 0);
  if (st != 1) fail("writer", slot, "open", 0, st, 44);
  if (const int code = settle(ctx, &w, fd, slot); code != 0) ::_exit(code);
  const uint32_t base = uint32_t(slot) * kIdsPerSlot;
  for (uint64_t n = 0;; ++n) {
    const uint32_t pick = rng() % 100;
    int kind = w.live.size() < 20 || pick < 45 ? 0 : pick < 75 ? 1 : 2;
    if (w.next_id >= kIdsPerSlot) kind = 1;
    uint32_t id = 0;
    if (kind == 0) {
      id = base + w.next_id++;
    } else {
      auto it = w.live.begin();
      std::advance(it, rng() % w.live.size());
      id = it->first;
    }
    const uint32_t ver = w.next_ver++;
    append(fd, "I " + std::to_string(kind) + " " + std::to_string(id) + " " + std::to_string(ver) + "\n");
    const std::vector<uint8_t> r = record(id, ver);
    kdx::kdxrecptr_def rp{};
    if (kind == 0) {
      st = kdx::kdx_put_record(ctx, &rp, r.data(), kRecLen);
    } else {
      uint32_t had = 0;
      const int found = lookup(ctx, id, &had, &rp, &st);
      if (found != 1 || had != w.live[id]) fail("writer", slot, "its acknowledged record before a change", id, st, 45);
      st = kind == 1 ? kdx::kdx_update_record(ctx, &rp, r.data(), kRecLen) : kdx::kdx_delete_record(ctx, &rp);
    }
    kdx::kdx_release_pending(ctx);
    if (st != 1) fail("writer", slot, kind == 0 ? "add" : kind == 1 ? "update" : "delete", id, st, 46);
    append(fd, "A\n");
    if (kind == 2) {
      w.live.erase(id);
      w.gone.insert(id);
    } else {
      w.live[id] = ver;
    }
    // Gets: an acknowledged record reads back as it was left; a deleted one is gone.
    if (!w.live.empty()) {
      auto it = w.live.begin();
      std::advance(it, rng() % w.live.size());
      uint32_t got = 0;
      if (lookup(ctx, it->first, &got, &rp, &st) != 1 || got != it->second) {
        fail("writer", slot, "get of an acknowledged record", it->first, st, 47);
      }
      kdx::kdx_release_pending(ctx);
    }
    if (!w.gone.empty() && n % 7 == 0) {
      auto it = w.gone.begin();
      std::advance(it, rng() % w.gone.size());
      uint32_t got = 0;
      if (lookup(ctx, *it, &got, &rp, &st) != 0) fail("writer", slot, "get of a deleted record", *it, st, 48);
      kdx::kdx_release_pending(ctx);
    }
    if (rng() % 60 == 0 && (st = kdx::kdx_flush_and_sync(ctx)) != 1) fail("writer", slot, "flush", 0, st, 49);
    if (rng() % 120 == 0) {
      if ((st = kdx::kdx_close(ctx)) != 1) fail("writer", slot, "close", 0, st, 50);
      ctx = nullptr;
      if ((st = kdx::kdx_open(&ctx, path.c_str(), kdx::KDX_MODE_SHARED, 0)) != 1) fail("writer", slot, "reopen", 0, st, 51);
    }
  }
}

[[noreturn]] void reader(const std::string& path, int slot, int writers, uint32_t seed) {
  std::mt19937 rng(seed);
  kdx::kdxctx_def* ctx = nullptr;
  kdx::KDX_STATUS st = kdx::kdx_open(&ctx, path.c_str(), kdx::KDX_MODE_READER, 0);
  if (st != 1) fail("reader", slot, "open", 0, st, 60);
  for (;;) {
    const uint32_t id = uint32_t(rng() % unsigned(writers)) * kIdsPerSlot + 1 + rng() % 3000;
    uint32_t ver = 0;
    kdx::kdxrecptr_def rp{};
    if (lookup(ctx, id, &ver, &rp, &st) < 0) fail("reader", slot, "get", id, st, 61);
    if (rng() % 40 == 0) {
      // A scan of one group of key 2: every record met is whole.
      char group[5];
      std::snprintf(group, sizeof group, "G%03u", unsigned(rng() % 5));
      st = kdx::kdx_extract_init(ctx, 2, 4, group, 0, nullptr);
      for (int i = 0; st == 1 && i < 200; ++i) {
        uint8_t buf[kRecLen];
        uint32_t len = 0, rid = 0;
        st = kdx::kdx_extract_read(ctx, &rp, kRecLen, buf, &len);
        if (st == 1 && !parse(buf, &rid, &ver)) fail("reader", slot, "a torn record in a scan", rid, st, 62);
      }
      // 110: a record the scan came to was deleted meanwhile by a writer.
      if (st != 1 && st != 108 && st != 68 && st != 110) fail("reader", slot, "scan", 0, st, 63);
      (void)kdx::kdx_extract_init(ctx, 2, 0, nullptr, 0, nullptr);
    }
    if (rng() % 150 == 0) {
      if ((st = kdx::kdx_close(ctx)) != 1) fail("reader", slot, "close", 0, st, 64);
      ctx = nullptr;
      if ((st = kdx::kdx_open(&ctx, path.c_str(), kdx::KDX_MODE_READER, 0)) != 1) fail("reader", slot, "reopen", 0, st, 65);
    }
  }
}

// The end: every writer's records, exactly, by each key; the count; kdxchk.
int verify(const std::string& path, const std::string& folder, int writers) {
  kdx::kdxctx_def* ctx = nullptr;
  kdx::KDX_STATUS st = kdx::kdx_open(&ctx, path.c_str(), kdx::KDX_MODE_SHARED, 0);
  if (st != 1) {
    std::fprintf(stderr, "verify: open failed, status %u\n", unsigned(st));
    return 2;
  }
  std::set<std::string> want;   // the records' bytes
  for (int s = 0; s < writers; ++s) {
    const std::string log = folder + "/w" + std::to_string(s) + ".log";
    WriterState w = replay(log);
    const int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    const int code = settle(ctx, &w, fd, s);
    ::close(fd);
    if (code != 0) return 3;
    for (const auto& [id, ver] : w.live) {
      const std::vector<uint8_t> r = record(id, ver);
      want.emplace(r.begin(), r.end());
    }
  }
  int bad = 0;
  if (ctx->plg->totreccnt != want.size()) {
    std::fprintf(stderr, "verify: the prologue counts %u records, the writers were told of %zu\n",
                 unsigned(ctx->plg->totreccnt), want.size());
    ++bad;
  }
  for (uint32_t key = 1; key <= 3; ++key) {
    std::set<std::string> got;
    size_t n = 0;
    st = kdx::kdx_extract_init(ctx, key, 0, nullptr, 0, nullptr);
    for (;;) {
      std::vector<uint8_t> buf(kRecLen);
      uint32_t len = 0;
      kdx::kdxrecptr_def rp{};
      st = kdx::kdx_extract_read(ctx, &rp, kRecLen, buf.data(), &len);
      if (st != 1) break;
      got.emplace(buf.begin(), buf.end());
      ++n;
    }
    (void)kdx::kdx_extract_init(ctx, key, 0, nullptr, 0, nullptr);
    if (st != 108 && st != 68) {
      std::fprintf(stderr, "verify: scan of key %u ended with status %u\n", key, unsigned(st));
      ++bad;
    }
    std::vector<std::string> lost, extra;
    std::set_difference(want.begin(), want.end(), got.begin(), got.end(), std::back_inserter(lost));
    std::set_difference(got.begin(), got.end(), want.begin(), want.end(), std::back_inserter(extra));
    if (!lost.empty() || !extra.empty() || n != got.size()) {
      std::fprintf(stderr, "verify: key %u: %zu acknowledged records missing, %zu records extra, %zu entries for %zu records\n",
                   key, lost.size(), extra.size(), n, got.size());
      for (size_t i = 0; i < lost.size() && i < 5; ++i) std::fprintf(stderr, "  missing %.8s %.20s\n", lost[i].data(), lost[i].data() + 16);
      for (size_t i = 0; i < extra.size() && i < 5; ++i) std::fprintf(stderr, "  extra %.8s %.20s\n", extra[i].data(), extra[i].data() + 16);
      ++bad;
    }
  }
  if ((st = kdx::kdx_close(ctx)) != 1) {
    std::fprintf(stderr, "verify: close failed, status %u\n", unsigned(st));
    ++bad;
  }
  tv::tools::KdxChkResult res;
  const std::string chk_log = folder + "/kdxchk.log";
  st = tv::tools::kdxchk_check_file(path.c_str(), chk_log.c_str(), false, false, &res);
  if (st != 1 || res.errors != 0) {
    std::fprintf(stderr, "verify: kdxchk status %u, %u faults (%s)\n", unsigned(st), unsigned(res.errors), chk_log.c_str());
    ++bad;
  }
  std::printf("verify: %zu records, %s\n", want.size(), bad == 0 ? "all held" : "FAILED");
  return bad == 0 ? 0 : 4;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: %s <folder> <seed> <kills> [writers] [readers]\n", argv[0]);
    return 2;
  }
  const std::string folder = argv[1];
  uint32_t seed = uint32_t(std::strtoul(argv[2], nullptr, 10));
  if (seed == 0) seed = std::random_device{}() | 1;
  const int kills = std::atoi(argv[3]);
  const int writers = argc > 4 ? std::atoi(argv[4]) : 3;
  const int readers = argc > 5 ? std::atoi(argv[5]) : 2;
  std::printf("seed %u, %d kills, %d writers, %d readers\n", seed, kills, writers, readers);
  std::fflush(stdout);
  const std::string path = folder + "/stress.kdx";
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  for (const auto& f : std::filesystem::directory_iterator(folder, ec)) {
    const std::string name = f.path().filename().string();
    if (name.rfind("stress.kdx", 0) == 0 || (name[0] == 'w' && name.size() > 4 && name.substr(name.size() - 4) == ".log")) {
      std::filesystem::remove(f.path(), ec);
    }
  }
  if (!make_file(path)) {
    std::fprintf(stderr, "cannot make %s\n", path.c_str());
    return 2;
  }
  std::mt19937 rng(seed);
  const int n = writers + readers;
  std::vector<pid_t> kids(size_t(n), -1);
  auto start = [&](int slot) {
    const uint32_t child_seed = rng();
    const pid_t pid = ::fork();
    if (pid == 0) {
      if (slot < writers) writer(path, folder, slot, child_seed);
      reader(path, slot, writers, child_seed);
    }
    kids[size_t(slot)] = pid;
  };
  // A child that ended by itself found a fault: its message is on stderr.
  auto reap = [&](int slot) {
    int status = 0;
    ::waitpid(kids[size_t(slot)], &status, 0);
    kids[size_t(slot)] = -1;
    if (WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) return true;
    std::fprintf(stderr, "slot %d ended with status %d\n", slot, status);
    return false;
  };
  for (int s = 0; s < n; ++s) start(s);
  bool ok = true;
  for (int k = 0; k < kills && ok; ++k) {
    ::usleep(useconds_t(rng() % 120000));
    for (int s = 0; s < n && ok; ++s) {   // any that ended by itself
      int status = 0;
      if (::waitpid(kids[size_t(s)], &status, WNOHANG) == kids[size_t(s)]) {
        std::fprintf(stderr, "slot %d ended by itself with status %d\n", s, status);
        ok = false;
      }
    }
    if (!ok) break;
    if (rng() % 12 == 0) {
      for (int s = 0; s < n; ++s) ::kill(kids[size_t(s)], SIGKILL);
      for (int s = 0; s < n; ++s) ok = reap(s) && ok;
      for (int s = 0; s < n; ++s) start(s);
    } else {
      const int s = int(rng() % unsigned(n));
      ::kill(kids[size_t(s)], SIGKILL);
      ok = reap(s) && ok;
      start(s);
    }
  }
  for (int s = 0; s < n; ++s) {
    if (kids[size_t(s)] > 0) {
      ::kill(kids[size_t(s)], SIGKILL);
      ok = reap(s) && ok;
    }
  }
  if (!ok) {
    std::printf("a process found a fault (folder %s kept)\n", folder.c_str());
    return 1;
  }
  return verify(path, folder, writers);
}
