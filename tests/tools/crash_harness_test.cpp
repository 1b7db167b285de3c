// Record files under killed writers and power loss. Writers add, update and
// delete records of a three-key file (a unique id that never changes, a group
// with duplicates and a unique value, both rewritten by updates), through the
// engine and through tv4gl programs over a structure, and are killed with
// SIGKILL at random moments and at every write and sync of one operation (a
// program: of its whole run, through a tv4gl build that arms the kill), in
// three arrangements: a writer alone (the next opener finds the abandoned
// shared cache), a writer killed while another process keeps the file open,
// and one of three writers killed while the other two finish. A power loss
// drops or tears every write not yet synced and takes the shared cache with
// it. After each trial:
//  - kdxchk finds no fault (also while another process holds the file);
//  - every key and the storage order deliver the same records, as many as the
//    file counts;
//  - each writer's records are those of a prefix of its operations that holds
//    every operation it was told had finished (after a power loss: every one
//    made durable by a sync), and at most the one it was in besides; a writer
//    that finished has all of its operations;
//  - a new record added afterwards is read back by every key.
// Trials are chosen by a seed, printed; TV_TEST_SEED replays one and
// TV_CRASH_SCALE multiplies the number of trials (a long run).
#include <gtest/gtest.h>
#include <signal.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "kdx/cache_section.h"
#include "kdx/journal.h"
#include "kdx/kdx.h"
#include "kdx/key_compare.h"
#include "platform/file_fault.h"
#include "platform/shm.h"
#include "tests/common/mp_harness.h"
#include "tests/kdx/kdx_fixture.h"
#include "tools/checker.h"
#include "tests/tools/kdxchk_run.h"
#include "tools/fdl.h"

namespace tv::tools {
namespace {

using kdx::testing::TempDir;

constexpr uint32_t kRecLen = 40;
constexpr const char* kName = "writes";   // the structure and its files

// ---- the file ---------------------------------------------------------------------
// Three 4-byte integers: ID (unique, never changed), GRP (duplicates) and VAL
// (unique); the rest of the 40 bytes is zero.
std::string make_files(const TempDir& dir) {
  std::ofstream(dir.file("writes.fdl")) << "FILE\n\tNAME\t\t\t\"writes.kdx\"\n\n"
                                           "RECORD\n\tFORMAT\t\t\tfixed\n\tSIZE\t\t\t40\n\n"
                                           "KEY 0\n\tDUPLICATES\t\tno\n\tCHANGES\t\t\tno\n\tNAME\t\t\t\"id\"\n"
                                           "\tTYPE\t\t\tint4\n\tSEG0_LENGTH\t\t4\n\tSEG0_POSITION\t\t0\n\n"
                                           "KEY 1\n\tDUPLICATES\t\tyes\n\tCHANGES\t\t\tyes\n\tNAME\t\t\t\"grp\"\n"
                                           "\tTYPE\t\t\tint4\n\tSEG0_LENGTH\t\t4\n\tSEG0_POSITION\t\t4\n\n"
                                           "KEY 2\n\tDUPLICATES\t\tno\n\tCHANGES\t\t\tyes\n\tNAME\t\t\t\"val\"\n"
                                           "\tTYPE\t\t\tint4\n\tSEG0_LENGTH\t\t4\n\tSEG0_POSITION\t\t8\n";
  std::ofstream(dir.file("writes.def"))
      << "ID             Record number, unique key         1    4IN                YMD     NN\n"
         "GRP            Group, key with duplicates        5    4IN                YMD     NN\n"
         "VAL            Value, unique key                 9    4IN                YMD     NN\n";
  std::ofstream(dir.file("writes.str"))
      << "STR01 N\n"
         "DEFwrites.def                                                                NNNN\n"
         "DATwrites.kdx                                                      KDX       NNNN\n";
  const std::string path = dir.file("writes.kdx");
  kdx::kdxctx_def* ctx = nullptr;
  EXPECT_EQ(fdl_read_and_create(dir.file("writes.fdl").c_str(), path.c_str(), 0, &ctx), 1u);
  if (ctx != nullptr) {
    EXPECT_EQ(kdx::kdx_close(ctx), 1u);
  }
  return path;
}

struct Rec {
  int32_t id = 0, grp = 0, val = 0;
  bool operator==(const Rec&) const = default;
  bool operator<(const Rec& o) const { return id < o.id || (id == o.id && (grp < o.grp || (grp == o.grp && val < o.val))); }
};

Rec rec_of(int32_t id, uint32_t version) {
  return Rec{id, static_cast<int32_t>((uint32_t(id) + version) % 7), static_cast<int32_t>(id * 100 + int32_t(version))};
}
std::vector<uint8_t> bytes_of(const Rec& r) {
  std::vector<uint8_t> b(kRecLen, 0);
  std::memcpy(b.data(), &r.id, 4);
  std::memcpy(b.data() + 4, &r.grp, 4);
  std::memcpy(b.data() + 8, &r.val, 4);
  return b;
}
Rec rec_from(const uint8_t* b) {
  Rec r;
  std::memcpy(&r.id, b, 4);
  std::memcpy(&r.grp, b + 4, 4);
  std::memcpy(&r.val, b + 8, 4);
  return r;
}

// ---- the writers' scripts ---------------------------------------------------------
struct Op {
  int kind;   // 0 add, 1 update, 2 delete
  int32_t id;
  uint32_t version;
};

// A writer's operations over its own ids (base + 1, ...): adds first, then adds,
// updates and deletes mixed. Versions stay below 100 (VAL is id * 100 + version).
std::vector<Op> make_script(std::mt19937& rng, int32_t base, int n) {
  std::vector<Op> ops;
  std::map<int32_t, uint32_t> live;
  int32_t next = base + 1;
  for (int i = 0; i < n; ++i) {
    int kind = live.size() < 4 ? 0 : static_cast<int>(rng() % 4);
    if (kind == 3) kind = 0;   // adds twice as often
    if (kind == 0) {
      ops.push_back({0, next, 0});
      live[next++] = 0;
      continue;
    }
    auto it = live.begin();
    std::advance(it, rng() % live.size());
    if (kind == 1 && it->second < 99) {
      ops.push_back({1, it->first, ++it->second});
    } else {
      ops.push_back({2, it->first, 0});
      live.erase(it);
    }
  }
  return ops;
}

// The records after the first j operations.
std::vector<Rec> state_after(const std::vector<Op>& ops, size_t j) {
  std::map<int32_t, uint32_t> live;
  for (size_t i = 0; i < j; ++i) {
    if (ops[i].kind == 2) live.erase(ops[i].id);
    else live[ops[i].id] = ops[i].version;
  }
  std::vector<Rec> out;
  for (const auto& [id, v] : live) out.push_back(rec_of(id, v));
  return out;
}

// ---- messages from a writer ---------------------------------------------------------
// 'A' n: the first n operations have finished (the program was told so);
// 'S' n: a sync returned after the first n operations.
struct Msg {
  char kind;
  uint32_t n;
};
void send_msg(int fd, char kind, uint32_t n) {
  char b[5];
  b[0] = kind;
  std::memcpy(b + 1, &n, 4);
  if (::write(fd, b, 5) != 5) ::_exit(5);
}
bool read_msg(int fd, Msg* m) {
  char b[5];
  size_t got = 0;
  while (got < 5) {
    const ssize_t r = ::read(fd, b + got, 5 - got);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    got += size_t(r);
  }
  m->kind = b[0];
  std::memcpy(&m->n, b + 1, 4);
  return true;
}

// ---- the engine writer ----------------------------------------------------------------
struct Plan {
  size_t kill_op = SIZE_MAX;    // the operation (and the kdx_flush_and_sync after it) ...
  uint64_t kill_at = 0;         // ... whose kill_at-th write or sync kills the writer (a
                                // program: the kill_at-th of its whole run)
  int flush_every = 0;          // kdx_flush_and_sync after every n-th operation (0 never)
  uint64_t crash_sync = 0;      // power loss at this sync (0 none)
  platform::CrashPolicy policy = platform::CrashPolicy::kDrop;
  uint64_t crash_seed = 0;
};

// The power went: the process stops where it is.
[[noreturn]] void power_gone() {
  ::raise(SIGKILL);
  ::_exit(9);
}

// The value of key `keynum` in a record.
std::vector<uint8_t> key_value(kdx::kdxctx_def* ctx, uint32_t keynum, const std::vector<uint8_t>& rec) {
  const kdx::kdxkeydef_def* kd = kdx::kdx_find_keydef(ctx, keynum);
  if (kd == nullptr) return {};
  std::vector<uint8_t> v(kdx::kdx_keyval_size(kd));
  kdx::kdx_keyval_from_record(kd, v.data(), rec.data());
  return v;
}

// One operation through the engine: an add, or the find of the record by its id
// (which locks it) and its update or delete. 1 or the failing status.
kdx::KDX_STATUS apply(kdx::kdxctx_def* ctx, const Op& op) {
  const std::vector<uint8_t> r = bytes_of(rec_of(op.id, op.version));
  kdx::kdxrecptr_def rp{};
  if (op.kind == 0) return kdx::kdx_put_record(ctx, &rp, r.data(), kRecLen);
  const std::vector<uint8_t> key = key_value(ctx, 1, r);
  uint8_t buf[kRecLen + 64];
  uint32_t len = 0;
  kdx::kdxkeyptr_def pos{};
  kdx::KDX_STATUS st = kdx::kdx_find_by_key(ctx, &rp, sizeof buf, buf, &len, &pos, key.data(), 1);
  if (!kdx::kdx_ok(st)) return st;
  if (rec_from(buf).id != op.id) return kdx::ks::KEYNOTFOUND;
  return op.kind == 1 ? kdx::kdx_update_record(ctx, &rp, r.data(), kRecLen) : kdx::kdx_delete_record(ctx, &rp);
}

// Runs the script in a shared open, reporting each finished operation (and each
// sync) before going on; closes the file at the end. Exit codes: 0 done, 3 the
// open failed, 4 an operation failed, 6 a sync failed.
[[noreturn]] void engine_writer(const std::string& path, const std::vector<Op>& ops, const Plan& plan, int fd) {
  kdx::kdxctx_def* ctx = nullptr;
  if (kdx::kdx_open(&ctx, path.c_str(), kdx::KDX_MODE_SHARED, 0) != 1) ::_exit(3);
  if (plan.crash_sync != 0) platform::file_crash_arm(plan.crash_sync, plan.policy, plan.crash_seed);
  for (size_t i = 0; i < ops.size(); ++i) {
    if (i == plan.kill_op) platform::file_fault_kill_nth_write(plan.kill_at);
    const kdx::KDX_STATUS st = apply(ctx, ops[i]);
    if (platform::file_crashed()) power_gone();
    if (!kdx::kdx_ok(st)) {
      std::fprintf(stderr, "writer: operation %zu (kind %d, id %d) failed with %u\n", i, ops[i].kind, ops[i].id,
                   unsigned(st));
      ::_exit(4);
    }
    send_msg(fd, 'A', uint32_t(i + 1));
    if (i == plan.kill_op || (plan.flush_every > 0 && (i + 1) % size_t(plan.flush_every) == 0)) {
      const kdx::KDX_STATUS fs = kdx::kdx_flush_and_sync(ctx);
      if (platform::file_crashed()) power_gone();
      if (!kdx::kdx_ok(fs)) ::_exit(6);
      send_msg(fd, 'S', uint32_t(i + 1));
    }
    if (i == plan.kill_op) platform::file_fault_kill_nth_write(0);
  }
  const kdx::KDX_STATUS closed = kdx::kdx_close(ctx);
  if (platform::file_crashed()) power_gone();
  ::_exit(closed == 1 ? 0 : 7);
}

// ---- the program writer -------------------------------------------------------------
// The script as a tv4gl program over the structure: ADD TABLE; an EXTRACT by id
// and, for its record, new fields written back by UNLOCK TABLE, or DELETE TABLE.
// After each operation it prints "A<n>".
std::string program_text(const std::vector<Op>& ops) {
  std::string t = "OPEN STRUCTURE n: NAME \"writes\", ACCESS OUTIN\n";
  char line[160];
  for (size_t i = 0; i < ops.size(); ++i) {
    const Op& op = ops[i];
    const Rec r = rec_of(op.id, op.version);
    if (op.kind == 0) {
      std::snprintf(line, sizeof line, "ADD TABLE n\n  n(id) = %d%%\n  n(grp) = %d%%\n  n(val) = %d%%\nEND ADD\n", r.id,
                    r.grp, r.val);
    } else if (op.kind == 1) {
      std::snprintf(line, sizeof line,
                    "EXTRACT TABLE n: KEY id = %d%%\nEND EXTRACT\nFOR EACH n\n  n(grp) = %d%%\n  n(val) = %d%%\n"
                    "  UNLOCK TABLE n\nNEXT n\n",
                    r.id, r.grp, r.val);
    } else {
      std::snprintf(line, sizeof line, "EXTRACT TABLE n: KEY id = %d%%\nEND EXTRACT\nFOR EACH n\n  DELETE TABLE n\nNEXT n\n",
                    r.id);
    }
    t += line;
    t += "PRINT \"A" + std::to_string(i + 1) + "\"\n";
  }
  return t;
}

// ---- one trial -------------------------------------------------------------------------
struct Writer {
  std::vector<Op> ops;
  int32_t base = 0;
  bool program = false;          // a tv4gl program, else the engine
  Plan plan;
  uint32_t kill_after = UINT32_MAX;   // SIGKILL once this many operations finished ...
  uint32_t spin_us = 0;               // ... and this many microseconds later
  // What happened.
  pid_t pid = -1;
  int fd = -1;
  std::string text;              // a program's output not yet read as lines
  uint32_t acked = 0, durable = 0;
  bool killed = false;           // by the harness, by its own fault plan, or by a power loss
  int status = -1;
};

void start(Writer* w, const std::string& dir, const std::string& path) {
  int p[2];
  if (::pipe(p) != 0) std::abort();
  std::string program;
  if (w->program) {
    program = dir + "/writer" + std::to_string(w->base) + ".tvsrc";
    std::ofstream(program) << program_text(w->ops);
  }
  std::fflush(nullptr);
  w->pid = ::fork();
  if (w->pid < 0) std::abort();
  if (w->pid == 0) {
    ::close(p[0]);
    if (!w->program) engine_writer(path, w->ops, w->plan, p[1]);
    if (::chdir(dir.c_str()) != 0 || ::dup2(p[1], 1) < 0) ::_exit(8);
    if (w->plan.kill_at != 0) {
      // The killable build dies at this write or sync of its run.
      const std::string at = std::to_string(w->plan.kill_at);
      if (::setenv("TV_KILL_AT_WRITE", at.c_str(), 1) != 0) ::_exit(8);
      ::execl(TV4GL_KILLABLE_PATH, "tv4gl", "-headless", program.c_str(), static_cast<char*>(nullptr));
    }
    ::execl(TV4GL_PATH, "tv4gl", "-headless", program.c_str(), static_cast<char*>(nullptr));
    ::_exit(8);
  }
  ::close(p[1]);
  w->fd = p[0];
}

void spin(uint32_t us) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::microseconds(us);
  while (std::chrono::steady_clock::now() < end) {
  }
}

// Reads every writer's reports until all have ended, killing each whose time has
// come, and reaps them.
void watch(std::vector<Writer>* ws) {
  size_t open = ws->size();
  while (open > 0) {
    std::vector<pollfd> fds;
    for (Writer& w : *ws) fds.push_back({w.fd, POLLIN, 0});
    if (::poll(fds.data(), fds.size(), -1) < 0) {
      if (errno == EINTR) continue;
      std::abort();
    }
    for (size_t i = 0; i < ws->size(); ++i) {
      Writer& w = (*ws)[i];
      if (w.fd < 0 || fds[i].revents == 0) continue;
      bool ended = false;
      if (w.program) {
        char buf[512];
        const ssize_t n = ::read(w.fd, buf, sizeof buf);
        if (n <= 0) {
          ended = !(n < 0 && errno == EINTR);
        } else {
          w.text.append(buf, size_t(n));
          for (size_t nl; (nl = w.text.find('\n')) != std::string::npos; w.text.erase(0, nl + 1)) {
            if (w.text[0] == 'A') w.acked = uint32_t(std::strtoul(w.text.c_str() + 1, nullptr, 10));
          }
        }
      } else {
        Msg m{};
        if (!read_msg(w.fd, &m)) ended = true;
        else if (m.kind == 'A') w.acked = m.n;
        else if (m.kind == 'S') w.durable = m.n;
      }
      if (!ended && w.acked >= w.kill_after && w.kill_after != UINT32_MAX) {
        spin(w.spin_us);
        ::kill(w.pid, SIGKILL);
        w.kill_after = UINT32_MAX;
      }
      if (ended) {
        ::close(w.fd);
        w.fd = -1;
        --open;
        int st = 0;
        while (::waitpid(w.pid, &st, 0) < 0 && errno == EINTR) {
        }
        w.status = st;
        w.killed = WIFSIGNALED(st) && WTERMSIG(st) == SIGKILL;
      }
    }
  }
}

// ---- the checks ---------------------------------------------------------------------------
std::string describe(const std::vector<Rec>& rs) {
  std::string s;
  for (const Rec& r : rs) s += " " + std::to_string(r.id) + "/" + std::to_string(r.grp) + "/" + std::to_string(r.val);
  return s;
}

// kdxchk finds no fault; the records it counted.
uint32_t check_clean(const std::string& path, const char* when) {
  KdxChkResult res;
  std::string log_head;
  EXPECT_EQ(testing::run_kdxchk(path, &res, &log_head), 1u) << when;
  if (res.errors != 0) ADD_FAILURE() << "kdxchk reported " << res.errors << " faults " << when << ":\n" << log_head;
  return res.records;
}

// Every record by one key (0: storage order), sorted; false when the scan failed.
bool scan(kdx::kdxctx_def* ctx, uint32_t keynum, std::vector<Rec>* out) {
  out->clear();
  kdx::KDX_STATUS st = kdx::kdx_extract_init(ctx, keynum, 0, nullptr, 0, nullptr);
  while (kdx::kdx_ok(st)) {
    uint8_t buf[kRecLen + 64];
    uint32_t len = 0;
    kdx::kdxrecptr_def rp{};
    st = kdx::kdx_extract_read(ctx, &rp, sizeof buf, buf, &len);
    if (kdx::kdx_ok(st)) out->push_back(rec_from(buf));
  }
  std::sort(out->begin(), out->end());
  EXPECT_EQ(st, kdx::ks::NOMORE) << "scan by key " << keynum;
  return st == kdx::ks::NOMORE;
}

int g_probe = 0;   // ids of the records added after the trials (and by grow): 9,000,001 up

// The file after a trial (see the top of this file). `when` names the moment.
// The records the file holds at the end (with the new one).
size_t verify(const std::string& path, const std::vector<Writer>& ws, const char* when) {
  SCOPED_TRACE(when);
  kdx::kdxctx_def* ctx = nullptr;
  const kdx::KDX_STATUS opened = kdx::kdx_open(&ctx, path.c_str(), kdx::KDX_MODE_SHARED, 0);
  EXPECT_EQ(opened, 1u) << "open after the trial";
  if (opened != 1) return 0;
  std::vector<Rec> by[4];
  for (uint32_t k = 0; k <= 3; ++k) (void)scan(ctx, k, &by[k]);
  for (uint32_t k : {0u, 2u, 3u}) {
    EXPECT_EQ(by[k].size(), by[1].size()) << "key " << k << " against key 1";
    EXPECT_TRUE(by[k] == by[1]) << "key " << k << " delivers other records than key 1:" << describe(by[k]) << "\nkey 1:"
                                << describe(by[1]);
  }
  EXPECT_EQ(kdx::kdx_flush_and_sync(ctx), 1u);
  EXPECT_EQ(ctx->plg->totreccnt, by[1].size()) << "the file's record count";
  // Each writer's records: the state after a prefix of its script.
  size_t mine = 0;
  for (const Writer& w : ws) {
    std::vector<Rec> got;
    for (const Rec& r : by[1]) {
      if (r.id > w.base && r.id <= w.base + 1000000) got.push_back(r);
    }
    mine += got.size();
    uint32_t lo = w.acked, hi = w.acked;
    if (w.killed) {
      // A power loss may take back what no sync made durable; a kill nothing
      // that was reported.
      lo = w.plan.crash_sync != 0 ? w.durable : w.acked;
      hi = std::min<uint32_t>(w.acked + 1, uint32_t(w.ops.size()));
    } else {
      EXPECT_EQ(w.acked, w.ops.size()) << "writer " << w.base << " ended (status " << w.status
                                       << ") before its last operation";
    }
    bool match = false;
    for (uint32_t j = lo; j <= hi && !match; ++j) match = state_after(w.ops, j) == got;
    EXPECT_TRUE(match) << "writer " << w.base << (w.program ? " (program)" : " (engine)") << ", "
                       << (w.killed ? "killed" : "finished") << " after " << w.acked << " of " << w.ops.size()
                       << " operations (" << w.durable << " synced): its records are no state from " << lo << " to "
                       << hi << ":\n found:" << describe(got) << "\n after " << lo << ":"
                       << describe(state_after(w.ops, lo));
  }
  for (const Rec& r : by[1]) {
    if (r.id > 9000000) ++mine;
  }
  EXPECT_EQ(mine, by[1].size()) << "records nobody wrote";
  // A new record is read back by every key.
  const Rec probe = rec_of(9000000 + ++g_probe, 1);
  const std::vector<uint8_t> bytes = bytes_of(probe);
  kdx::kdxrecptr_def rp{};
  EXPECT_EQ(kdx::kdx_put_record(ctx, &rp, bytes.data(), kRecLen), 1u) << "the new record";
  for (uint32_t k = 1; k <= 3; ++k) {
    const std::vector<uint8_t> key = key_value(ctx, k, bytes);
    bool found = false;
    kdx::KDX_STATUS st = kdx::kdx_extract_init(ctx, k, uint32_t(key.size()), key.data(), 0, nullptr);
    while (kdx::kdx_ok(st) && !found) {
      uint8_t buf[kRecLen + 64];
      uint32_t len = 0;
      kdx::kdxrecptr_def p{};
      st = kdx::kdx_extract_read(ctx, &p, sizeof buf, buf, &len);
      found = kdx::kdx_ok(st) && rec_from(buf) == probe;
    }
    (void)kdx::kdx_extract_init(ctx, k, 0, nullptr, 0, nullptr);   // ends the scan and its lock
    EXPECT_TRUE(found) << "the record added after the trial by key " << k;
  }
  EXPECT_EQ(kdx::kdx_close(ctx), 1u);
  EXPECT_EQ(check_clean(path, when), by[1].size() + 1) << "records kdxchk counted";
  return by[1].size() + 1;
}

// A process that keeps the file open (its shared cache lives on) until released.
class Keeper {
 public:
  explicit Keeper(const std::string& path)
      : child_([path](int in, int out) {
          kdx::kdxctx_def* ctx = nullptr;
          const bool ok = kdx::kdx_open(&ctx, path.c_str(), kdx::KDX_MODE_SHARED, 0) == 1;
          tv::testing::child_send(out, ok ? 'y' : 'n');
          (void)tv::testing::child_receive(in);
          return ok && kdx::kdx_close(ctx) == 1 ? 0 : 1;
        }) {
    EXPECT_EQ(child_.receive(), 'y') << "the keeper opened the file";
  }
  // Lets it close (as the last user) and waits for it.
  void release() {
    child_.send('x');
    EXPECT_EQ(child_.wait_exit(), 0) << "the keeper closed the file";
  }

 private:
  tv::testing::Child child_;
};

enum class Arrangement { kAlone, kKept, kOneOfThree };

// Trials run and writers killed by this process's tests (printed at the end of
// each test).
struct Tally {
  int trials = 0, kills = 0;
};
Tally g_tally;
void report_tally(const char* what) {
  std::printf("%s: %d trials, %d writers killed\n", what, g_tally.trials, g_tally.kills);
  std::fflush(stdout);
  g_tally = Tally{};
}

// Grows a new file by its first batch of data buckets: a record added and
// deleted again. (The first add of a new file writes that batch, some 256
// buckets, which a sweep over a program's every write would otherwise spend
// most of its trials on.)
void grow(const std::string& path) {
  kdx::kdxctx_def* ctx = nullptr;
  ASSERT_EQ(kdx::kdx_open(&ctx, path.c_str(), kdx::KDX_MODE_SHARED, 0), 1u);
  const std::vector<uint8_t> r = bytes_of(rec_of(9000000 + ++g_probe, 1));
  kdx::kdxrecptr_def rp{};
  EXPECT_EQ(kdx::kdx_put_record(ctx, &rp, r.data(), kRecLen), 1u);
  uint8_t buf[kRecLen + 64];
  uint32_t len = 0;
  EXPECT_EQ(kdx::kdx_read_recptr(ctx, &rp, sizeof buf, buf, &len), 1u);   // locks it for the delete
  EXPECT_EQ(kdx::kdx_delete_record(ctx, &rp), 1u);
  EXPECT_EQ(kdx::kdx_close(ctx), 1u);
}

// Runs one trial: the writers (the first is the one killed) in the arrangement,
// then the checks; with a keeper, once while it holds the file and again after
// it closed. Whether the first writer was killed.
bool trial(Arrangement arr, std::vector<Writer> ws, const std::string& what, bool grown = false) {
  SCOPED_TRACE(what);
  TempDir dir;
  const std::string path = make_files(dir);
  if (grown) grow(path);
  std::unique_ptr<Keeper> keeper;
  if (arr == Arrangement::kKept) keeper = std::make_unique<Keeper>(path);
  for (Writer& w : ws) start(&w, dir.path(), path);
  watch(&ws);
  for (size_t i = 1; i < ws.size(); ++i) {
    EXPECT_TRUE(WIFEXITED(ws[i].status) && WEXITSTATUS(ws[i].status) == 0)
        << "writer " << ws[i].base << " that was not killed ended with status " << ws[i].status;
  }
  EXPECT_TRUE(ws[0].killed || (WIFEXITED(ws[0].status) && WEXITSTATUS(ws[0].status) == 0))
      << "the writer to be killed ended with status " << ws[0].status;
  ++g_tally.trials;
  if (ws[0].killed) ++g_tally.kills;
  const size_t records = verify(path, ws, keeper ? "while the keeper holds the file" : "after the writers");
  if (keeper) {
      keeper->release();
    EXPECT_EQ(check_clean(path, "after the keeper closed"), records) << "records kdxchk counted";
  }
  return ws[0].killed;
}

// ---- the trials ---------------------------------------------------------------------------
int scale() {
  const char* s = std::getenv("TV_CRASH_SCALE");
  const int n = s ? std::atoi(s) : 1;
  return n > 0 ? n : 1;
}

std::vector<Writer> writers(Arrangement arr, std::mt19937& rng, bool program, int ops) {
  std::vector<Writer> ws(arr == Arrangement::kOneOfThree ? 3 : 1);
  for (size_t i = 0; i < ws.size(); ++i) {
    ws[i].base = int32_t(i + 1) * 1000000;
    ws[i].program = program;
    ws[i].ops = make_script(rng, ws[i].base, ops);
  }
  return ws;
}

// Kills at random moments: after a random number of finished operations and a
// random wait, so the kill lands anywhere in the next operations.
void random_kills(Arrangement arr, bool program, int trials) {
  std::mt19937 rng(tv::testing::test_seed());
  for (int t = 0; t < trials * scale() && !::testing::Test::HasFailure(); ++t) {
    const int n = program ? 20 + int(rng() % 30) : 30 + int(rng() % 60);
    std::vector<Writer> ws = writers(arr, rng, program, n);
    ws[0].kill_after = 1 + rng() % uint32_t(n * 3 / 4);
    ws[0].spin_us = rng() % (program ? 20000 : 3000);
    const std::string what = "trial " + std::to_string(t) + ", kill after " + std::to_string(ws[0].kill_after) +
                             " operations and " + std::to_string(ws[0].spin_us) + " us";
    (void)trial(arr, std::move(ws), what);
  }
  report_tally("killed at random");
}

// Kills at every write and sync of one operation and the sync after it (an
// add, an update or a delete after the file has grown), from the first write on
// until the operation and its sync finish unharmed (or `cap` writes).
void indexed_kills(Arrangement arr, int kind, uint64_t cap) {
  std::mt19937 rng(tv::testing::test_seed());
  for (int round = 0; round < scale() && !::testing::Test::HasFailure(); ++round) {
    std::vector<Writer> model = writers(arr, rng, false, 40);
    std::vector<size_t> chosen;
    for (size_t i = 8; i < model[0].ops.size() && chosen.empty(); ++i) {
      if (model[0].ops[i].kind == kind) chosen.push_back(i);
    }
    ASSERT_FALSE(chosen.empty()) << "the script holds the operation";
    for (size_t op : chosen) {
      for (uint64_t at = 1; at <= cap && !::testing::Test::HasFailure(); ++at) {
        std::vector<Writer> ws = model;
        ws[0].ops.resize(op + 1);
        ws[0].plan.kill_op = op;
        ws[0].plan.kill_at = at;
        // The writer comes through unharmed once `at` is past the window's writes.
        const bool killed = trial(arr, ws, "round " + std::to_string(round) + ", operation " + std::to_string(op) + " (kind " +
                           std::to_string(model[0].ops[op].kind) + "), killed at write " + std::to_string(at));
        if (!killed) break;
        EXPECT_LT(at, cap) << "the operation and its sync write more than the trials reach";
      }
    }
  }
  report_tally("killed at every write and sync");
}

// A program writer killed at every write and sync of its run (its open, each
// operation, its close), from the first on until the program comes through
// unharmed (or `cap` writes). Its script holds adds, updates and deletes; the
// file has grown before.
void indexed_program_kills(Arrangement arr, uint64_t cap) {
  std::mt19937 rng(tv::testing::test_seed());
  for (int round = 0; round < scale() && !::testing::Test::HasFailure(); ++round) {
    std::vector<Writer> model;
    bool all_kinds = false;
    while (!all_kinds) {
      model = writers(arr, rng, true, 12);
      bool seen[3] = {false, false, false};
      for (const Op& op : model[0].ops) seen[op.kind] = true;
      all_kinds = seen[0] && seen[1] && seen[2];
    }
    for (uint64_t at = 1; at <= cap && !::testing::Test::HasFailure(); ++at) {
      std::vector<Writer> ws = model;
      ws[0].plan.kill_at = at;
      const bool killed =
          trial(arr, ws, "round " + std::to_string(round) + ", program killed at write " + std::to_string(at), true);
      if (!killed) break;
      EXPECT_LT(at, cap) << "the program writes more than the trials reach";
    }
  }
  report_tally("program killed at every write and sync");
}

// The name the file's shared objects begin with.
std::string shared_base(const std::string& path) {
  kdx::kdxctx_def* ctx = nullptr;
  if (kdx::kdx_open(&ctx, path.c_str(), kdx::KDX_MODE_READER, 0) != 1) return "";
  std::string base;
  uint64_t mapped = 0, cmb = 0;
  (void)kdx::kdx_cache_info(ctx, &base, &mapped, &cmb);
  (void)kdx::kdx_close(ctx);
  return base;
}

// Removes the file's shared objects: the memory a power loss takes with it.
void drop_shared_memory(const std::string& base) {
  char sys[512];
  if (base.empty() || !platform::shm_system_name(base.c_str(), sys, sizeof sys)) return;
  const std::string prefix = sys + 1;   // the names live in /dev/shm without the '/'
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator("/dev/shm", ec)) {
    if (e.path().filename().string().rfind(prefix, 0) == 0) std::filesystem::remove(e.path(), ec);
  }
}

// A lone writer syncing after every one to three operations loses the power at
// each sync in turn: the writes not yet synced are dropped or torn sector by
// sector, and the shared cache is gone. What the syncs made durable stays.
// The odd and the even syncs are two tests that run side by side (each draws
// the same seeds, so a sync's trial is the same in either split).
void power_losses(platform::CrashPolicy policy, int rounds, uint64_t parity) {
  std::mt19937 rng(tv::testing::test_seed());
  for (int round = 0; round < rounds * scale() && !::testing::Test::HasFailure(); ++round) {
    std::vector<Writer> model = writers(Arrangement::kAlone, rng, false, 16);
    model[0].plan.flush_every = 1 + int(rng() % 3);
    for (uint64_t k = 1; k <= 200 && !::testing::Test::HasFailure(); ++k) {
      std::vector<Writer> ws = model;
      ws[0].plan.crash_sync = k;
      ws[0].plan.policy = policy;
      ws[0].plan.crash_seed = rng();
      if (k % 2 != parity) continue;
      SCOPED_TRACE("round " + std::to_string(round) + ", sync every " + std::to_string(model[0].plan.flush_every) +
                   " operations, power lost at sync " + std::to_string(k) + " (tear seed " +
                   std::to_string(ws[0].plan.crash_seed) + ")");
      TempDir dir;
      const std::string path = make_files(dir);
      const std::string base = shared_base(path);
      start(&ws[0], dir.path(), path);
      watch(&ws);
      if (!ws[0].killed) {
        EXPECT_TRUE(WIFEXITED(ws[0].status) && WEXITSTATUS(ws[0].status) == 0) << "status " << ws[0].status;
        break;
      }
      drop_shared_memory(base);
      ++g_tally.trials;
      ++g_tally.kills;
      // The file and its journal as a copy of the crashed machine's folder
      // holds them (cp -a, another inode), taken before the file is opened:
      // rolled back like the file itself.
      const std::string copied = dir.path() + "/copied";
      ASSERT_TRUE(std::filesystem::create_directory(copied));
      // (A power loss inside the close may come after the journal was removed.)
      std::vector<std::string> files{path};
      if (std::filesystem::exists(kdx::kdx_journal_path(path.c_str()))) files.push_back(kdx::kdx_journal_path(path.c_str()));
      ASSERT_EQ(kdx::testing::copy_preserving(files, copied), 0);
      (void)verify(copied + path.substr(path.rfind('/')), ws, "the copy after the power loss");
      (void)verify(path, ws, "after the power loss");
    }
  }
  report_tally("power lost");
}

TEST(CrashHarness, EngineWriterAloneKilledAtRandom) { random_kills(Arrangement::kAlone, false, 30); }
TEST(CrashHarness, EngineWriterKilledAtRandomWhileAnotherKeepsTheFile) {
  random_kills(Arrangement::kKept, false, 12);
}
TEST(CrashHarness, OneOfThreeEngineWritersKilledAtRandom) { random_kills(Arrangement::kOneOfThree, false, 15); }

// Each arrangement and kind of operation is a test of its own (they run side by
// side, and each says which arrangement fails).
TEST(CrashHarness, EngineWriterAloneKilledAtEveryWriteOfAnAdd) { indexed_kills(Arrangement::kAlone, 0, 200); }
TEST(CrashHarness, EngineWriterAloneKilledAtEveryWriteOfAnUpdate) { indexed_kills(Arrangement::kAlone, 1, 200); }
TEST(CrashHarness, EngineWriterAloneKilledAtEveryWriteOfADelete) { indexed_kills(Arrangement::kAlone, 2, 200); }
TEST(CrashHarness, EngineWriterKilledAtEveryWriteOfAnAddWhileAnotherKeepsTheFile) {
  indexed_kills(Arrangement::kKept, 0, 200);
}
TEST(CrashHarness, EngineWriterKilledAtEveryWriteOfAnUpdateWhileAnotherKeepsTheFile) {
  indexed_kills(Arrangement::kKept, 1, 200);
}
TEST(CrashHarness, EngineWriterKilledAtEveryWriteOfADeleteWhileAnotherKeepsTheFile) {
  indexed_kills(Arrangement::kKept, 2, 200);
}
TEST(CrashHarness, OneOfThreeEngineWritersKilledAtEveryWriteOfAnAdd) {
  indexed_kills(Arrangement::kOneOfThree, 0, 200);
}
TEST(CrashHarness, OneOfThreeEngineWritersKilledAtEveryWriteOfAnUpdate) {
  indexed_kills(Arrangement::kOneOfThree, 1, 200);
}
TEST(CrashHarness, OneOfThreeEngineWritersKilledAtEveryWriteOfADelete) {
  indexed_kills(Arrangement::kOneOfThree, 2, 200);
}

TEST(CrashHarness, ProgramWriterAloneKilledAtRandom) { random_kills(Arrangement::kAlone, true, 5); }
TEST(CrashHarness, ProgramWriterKilledAtRandomWhileAnotherKeepsTheFile) {
  random_kills(Arrangement::kKept, true, 5);
}
TEST(CrashHarness, OneOfThreeProgramWritersKilledAtRandom) { random_kills(Arrangement::kOneOfThree, true, 4); }

TEST(CrashHarness, ProgramWriterAloneKilledAtEveryWrite) { indexed_program_kills(Arrangement::kAlone, 300); }
TEST(CrashHarness, ProgramWriterKilledAtEveryWriteWhileAnotherKeepsTheFile) {
  indexed_program_kills(Arrangement::kKept, 300);
}
TEST(CrashHarness, OneOfThreeProgramWritersKilledAtEveryWrite) { indexed_program_kills(Arrangement::kOneOfThree, 300); }

TEST(CrashHarness, PowerLossAtOddSyncsDroppingUnsyncedWrites) { power_losses(platform::CrashPolicy::kDrop, 1, 1); }
TEST(CrashHarness, PowerLossAtEvenSyncsDroppingUnsyncedWrites) { power_losses(platform::CrashPolicy::kDrop, 1, 0); }
TEST(CrashHarness, PowerLossAtOddSyncsTearingUnsyncedWrites) { power_losses(platform::CrashPolicy::kTear, 1, 1); }
TEST(CrashHarness, PowerLossAtEvenSyncsTearingUnsyncedWrites) { power_losses(platform::CrashPolicy::kTear, 1, 0); }

}  // namespace
}  // namespace tv::tools
