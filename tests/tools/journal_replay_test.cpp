// Record journals written by several processes and played back by kdxreplay:
// the command line and exit codes; two processes journaling adds, updates,
// deletes and extracts on one file, the journal checked by an independent
// Python reader and replayed onto a copy that then equals the file by every
// key; and recovery: four writers killed together at a random moment, the
// journal replayed onto the copy taken before they began holds every
// operation a writer was told had finished, and kdxchk passes.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "kdx/kdx.h"
#include "kdx/record_journal.h"
#include "tests/common/mp_harness.h"
#include "tests/kdx/record_test_util.h"
#include "tests/tools/tools_fixture.h"
#include "tools/checker.h"
#include "tools/replay_main.h"

namespace tv::tools {
namespace {

using testing::read_text;
using testing::run_main;
using testing::TempDir;

constexpr uint32_t kRecLen = 40;

// 40-byte records: id (key 1, unique), grp (key 2, duplicates), version.
std::string make_file(const TempDir& dir) {
  const std::string fdl = dir.write(
      "j.fdl",
      "FILE\n\tNAME \"j.kdx\"\nRECORD\n\tSIZE 40\nAREA 0\n\tBUCKET_SIZE 2\n"
      "KEY 0\n\tDUPLICATES no\n\tNAME \"id\"\n\tSEG0_LENGTH 4\n\tSEG0_POSITION 0\n\tSEG0_DTYPE int4\n"
      "KEY 1\n\tDUPLICATES yes\n\tNAME \"grp\"\n\tSEG0_LENGTH 4\n\tSEG0_POSITION 4\n\tSEG0_DTYPE int4\n");
  const std::string path = dir.file("j.kdx");
  kdx::kdxctx_def* ctx = nullptr;
  EXPECT_EQ(fdl_read_and_create(fdl.c_str(), path.c_str(), 0, &ctx), 1u);
  if (ctx != nullptr) {
    EXPECT_EQ(kdx::kdx_close(ctx), 1u);
  }
  return path;
}

struct Rec {
  int32_t id = 0, grp = 0, version = 0;
  bool operator==(const Rec&) const = default;
};
std::vector<uint8_t> bytes_of(const Rec& r) {
  std::vector<uint8_t> b(kRecLen, 0);
  std::memcpy(b.data(), &r.id, 4);
  std::memcpy(b.data() + 4, &r.grp, 4);
  std::memcpy(b.data() + 8, &r.version, 4);
  return b;
}
Rec rec_from(const uint8_t* b) {
  Rec r;
  std::memcpy(&r.id, b, 4);
  std::memcpy(&r.grp, b + 4, 4);
  std::memcpy(&r.version, b + 8, 4);
  return r;
}

// Every record by key `keynum` (0: storage order) in the order delivered.
std::vector<std::vector<uint8_t>> scan(const std::string& path, uint32_t keynum) {
  std::vector<std::vector<uint8_t>> out;
  kdx::kdxctx_def* ctx = nullptr;
  EXPECT_EQ(kdx::kdx_open(&ctx, path.c_str(), kdx::KDX_MODE_READER, 0), 1u);
  if (ctx == nullptr) return out;
  kdx::KDX_STATUS st = kdx::kdx_extract_init(ctx, keynum, 0, nullptr, 0, nullptr);
  while (kdx::kdx_ok(st)) {
    std::vector<uint8_t> buf(kRecLen + 64);
    uint32_t len = 0;
    kdx::kdxrecptr_def rp{};
    st = kdx::kdx_extract_read(ctx, &rp, static_cast<uint32_t>(buf.size()), buf.data(), &len);
    if (kdx::kdx_ok(st)) {
      buf.resize(len);
      out.push_back(buf);
    }
  }
  EXPECT_EQ(st, kdx::ks::NOMORE);
  EXPECT_EQ(kdx::kdx_close(ctx), 1u);
  return out;
}

void expect_clean(const std::string& path) {
  KdxChkResult res;
  const std::string log = path + ".chk";
  EXPECT_EQ(kdxchk_check_file(path.c_str(), log.c_str(), false, false, &res), 1u);
  EXPECT_EQ(res.errors, 0u) << read_text(log);
}

// ---- a writer's operations ----------------------------------------------------------
// Finds the record of `id` by key 1 and leaves it locked for this context.
kdx::KDX_STATUS find(kdx::kdxctx_def* ctx, int32_t id, kdx::kdxrecptr_def* rp, Rec* out) {
  kdx::KDX_STATUS st = kdx::jnl::kdx_extract_init(ctx, 1, 1, 1, 0, 4, &id, 0, nullptr);
  if (!kdx::kdx_ok(st)) return st;
  uint8_t buf[kRecLen + 64];
  uint32_t len = 0;
  st = kdx::jnl::kdx_extract_read(ctx, 1, rp, sizeof buf, buf, &len);
  if (kdx::kdx_ok(st)) *out = rec_from(buf);
  return st;
}

struct Op {
  int kind;   // 0 add, 1 update, 2 delete
  int32_t id;
};

// A script over ids base+1 ...: adds first, then adds, updates and deletes of
// live ids mixed.
std::vector<Op> make_script(std::mt19937& rng, int32_t base, int n) {
  std::vector<Op> ops;
  std::vector<int32_t> live;
  int32_t next = base + 1;
  for (int i = 0; i < n; ++i) {
    const uint32_t roll = rng() % 10;
    if (live.size() < 20 || roll < 4) {
      ops.push_back({0, next});
      live.push_back(next++);
    } else if (roll < 8) {
      ops.push_back({1, live[rng() % live.size()]});
    } else {
      const size_t k = rng() % live.size();
      ops.push_back({2, live[k]});
      live.erase(live.begin() + static_cast<std::ptrdiff_t>(k));
    }
  }
  return ops;
}

// The records a prefix of a script leaves: id -> record.
std::map<int32_t, Rec> state_after(const std::vector<Op>& ops, size_t prefix) {
  std::map<int32_t, Rec> s;
  for (size_t i = 0; i < prefix && i < ops.size(); ++i) {
    const Op& op = ops[i];
    if (op.kind == 0) s[op.id] = Rec{op.id, op.id % 7, 0};
    else if (op.kind == 1) {
      Rec& r = s[op.id];
      ++r.version;
      r.grp = (op.id + r.version) % 7;
    } else {
      s.erase(op.id);
    }
  }
  return s;
}

// Runs the script through the journaling entry points; after each operation
// reports its number (4 bytes) on fd. Exits 0 when done, 3 on a failure.
[[noreturn]] void writer(const std::string& path, const std::vector<Op>& ops, int fd, bool scans) {
  kdx::kdxctx_def* ctx = nullptr;
  if (const kdx::KDX_STATUS os =
          kdx::jnl::kdx_open_journaled(&ctx, path.c_str(), kdx::KDX_MODE_SHARED | kdx::KDX_OPEN_JOURNAL, 0);
      !kdx::kdx_ok(os)) {
    std::fprintf(stderr, "writer open: status %u\n", os);
    ::_exit(3);
  }
  std::map<int32_t, int32_t> version;
  uint32_t done = 0;
  for (const Op& op : ops) {
    kdx::KDX_STATUS st;
    kdx::kdxrecptr_def rp{};
    if (op.kind == 0) {
      const auto b = bytes_of(Rec{op.id, op.id % 7, 0});
      st = kdx::jnl::kdx_add_record(ctx, &rp, b.data(), kRecLen);
    } else {
      Rec r;
      st = find(ctx, op.id, &rp, &r);
      if (kdx::kdx_ok(st) && op.kind == 1) {
        ++r.version;
        r.grp = (op.id + r.version) % 7;
        const auto b = bytes_of(r);
        st = kdx::jnl::kdx_update_record(ctx, &rp, b.data(), kRecLen);
      } else if (kdx::kdx_ok(st)) {
        st = kdx::jnl::kdx_remove_record(ctx, &rp);
      }
    }
    if (!kdx::kdx_ok(st)) {
      std::fprintf(stderr, "writer op %u (%d %d): status %u\n", done, op.kind, op.id, st);
      ::_exit(3);
    }
    ++done;
    if (scans && done % 25 == 0) {
      // A scan over a group: reads (and locks, one at a time) the other
      // writer's records too.
      const int32_t grp = static_cast<int32_t>(done % 7);
      uint8_t buf[kRecLen + 64];
      uint32_t len = 0;
      const kdx::KDX_STATUS is = kdx::jnl::kdx_extract_init(ctx, 1, 2, 1, 0, 4, &grp, 0, nullptr);
      if (!kdx::kdx_ok(is)) {
        std::fprintf(stderr, "writer scan after op %u: status %u\n", done, is);
        ::_exit(3);
      }
      for (int k = 0; k < 5 && kdx::kdx_ok(kdx::jnl::kdx_extract_read(ctx, 1, &rp, sizeof buf, buf, &len)); ++k) {
      }
    }
    if (::write(fd, &done, 4) != 4) ::_exit(4);
  }
  const kdx::KDX_STATUS cs = kdx::jnl::kdx_close_journaled(ctx);
  if (!kdx::kdx_ok(cs)) std::fprintf(stderr, "writer close: status %u\n", cs);
  ::_exit(kdx::kdx_ok(cs) ? 0 : 3);
}

struct Child {
  pid_t pid = -1;
  int fd = -1;
  uint32_t acked = 0;
  int status = 0;
};

Child spawn(const std::string& path, const std::vector<Op>& ops, bool scans, pid_t group) {
  int p[2];
  if (::pipe(p) != 0) std::abort();
  std::fflush(nullptr);
  Child c;
  c.pid = ::fork();
  if (c.pid < 0) std::abort();
  if (c.pid == 0) {
    ::close(p[0]);
    if (group >= 0) (void)::setpgid(0, group);
    writer(path, ops, p[1], scans);
  }
  if (group >= 0) (void)::setpgid(c.pid, group == 0 ? c.pid : group);
  ::close(p[1]);
  c.fd = p[0];
  return c;
}

// Reads one report of a child; false at its end.
bool read_report(Child* c) {
  uint32_t n = 0;
  for (;;) {
    const ssize_t got = ::read(c->fd, &n, 4);
    if (got == 4) {
      c->acked = n;
      return true;
    }
    if (got < 0 && errno == EINTR) continue;
    return false;
  }
}

void reap(Child* c) {
  while (::waitpid(c->pid, &c->status, 0) < 0 && errno == EINTR) {
  }
  ::close(c->fd);
}

// The journal's records dumped for the Python reader: a 4-byte length, then
// the record, each in the order written.
void dump_journal(const std::string& journal, const std::string& dump) {
  kdx::kdxctx_def* j = nullptr;
  ASSERT_EQ(kdx::kdx_open(&j, journal.c_str(), kdx::KDX_MODE_READER, 0), 1u);
  std::FILE* f = std::fopen(dump.c_str(), "wb");
  kdx::kdxrecptr_def rp{};
  int16_t code = kdx::KDX_OP_PHYSFIRST;
  for (;;) {
    std::vector<uint8_t> buf(70000);
    uint32_t len = 0;
    if (!kdx::kdx_ok(kdx::kdx_phys_step(j, code, &rp, static_cast<uint32_t>(buf.size()), buf.data(), &len))) break;
    std::fwrite(&len, 4, 1, f);
    std::fwrite(buf.data(), 1, len, f);
    code = kdx::KDX_OP_PHYSNEXTRETRY;
  }
  std::fclose(f);
  EXPECT_EQ(kdx::kdx_close(j), 1u);
}

std::string run_reader(const std::string& dump, const std::string& expected_path) {
  const std::string cmd = std::string("python3 ") + TV_TOOLS_TEST_DATA + "/journal_reader.py " + dump + " " +
                          expected_path + " 2>&1";
  std::string out;
  if (std::FILE* p = ::popen(cmd.c_str(), "r")) {
    char buf[512];
    while (std::fgets(buf, sizeof buf, p) != nullptr) out += buf;
    EXPECT_EQ(::pclose(p), 0) << out;
  }
  return out;
}

TEST(KdxReplayTest, CommandLineAndExitCodes) {
  TempDir dir;
  const std::string path = make_file(dir);
  const std::string copy = dir.file("j.copy");
  const std::string copy_all = dir.file("j.copy_all");
  std::filesystem::copy_file(path, copy);
  std::filesystem::copy_file(path, copy_all);
  kdx::kdxctx_def* ctx = nullptr;
  ASSERT_EQ(kdx::jnl::kdx_open_journaled(&ctx, path.c_str(), kdx::KDX_MODE_SHARED | kdx::KDX_OPEN_JOURNAL, 0), 1u);
  for (int32_t id = 1; id <= 2500; ++id) {
    const auto b = bytes_of(Rec{id, id % 7, 0});
    kdx::kdxrecptr_def rp{};
    ASSERT_EQ(kdx::jnl::kdx_add_record(ctx, &rp, b.data(), kRecLen), 1u);
  }
  ASSERT_EQ(kdx::jnl::kdx_close_journaled(ctx), 1u);
  const std::string journal = dir.file("j.KDX_JNL");
  // A journal naming a file of another folder.
  TempDir other;
  const std::string moved = other.file("j.KDX_JNL");
  std::filesystem::copy_file(journal, moved);

  const std::string usage =
      "\nCommand Format:\nKDXREPLAY jnlfile [numrecs] [filetoopen] [flags] [errrec]\n  Parameters:\n"
      "    jnlfile:    name of journal file to replay\n"
      "    numrecs:    # records to replay [OPTIONAL - Zero = all]\n"
      "    filetoopen: name of real file to open [OPTIONAL]\n"
      "    flags:      NOWAIT:UNLOCK:RECCNT:STATS:ANALYZE [OPTIONAL]\n"
      "    errrec:     record count for error - optional]\n\n";
  struct Case {
    std::vector<std::string> args;
    int exit;
    std::vector<std::string> printed;   // each found in the output
    std::vector<std::string> absent = {};   // none found in it
  } cases[] = {
      {{}, 1, {"KDXREPLAY V11.024\n" + usage}},
      {{""}, 1, {usage}},
      {{"-HELP"}, 1, {usage}},
      {{"-?"}, 1, {usage}},
      {{dir.file("none.KDX_JNL")},
       1,
       {"??" + dir.file("none.KDX_JNL") + ": file not found\n??Error Initializing the Journal file " +
        dir.file("none.KDX_JNL") + " = 26\n"}},
      {{journal, "10", copy, "nowait:Unlock"},
       0,
       {"We are in NOWAIT mode\nWe are in UNLOCK mode\n",
        "Starting playback of " + journal + " for maximum of 10 records\n",
        "Playback of 10 Journal file records is complete\n"}},
      {{journal, "0", copy, "NOWAIT:RECCNT", "3"},
       0,
       {"Starting playback of " + journal + " for maximum of 2147483647 records\n", "We are at the Error Location\n",
        "1000 2000 \n", "Playback of 2502 Journal file records is complete\n"}},
      {{moved, "0", "", "NOWAIT"},
       2,
       {"??The journal names a file outside its folder: " + path + "\n",
        "??Error Replaying record 1 - (38) KDX Error - Bad Filespec\n"}},
      {{journal, "0", "", "analyze"}, 0, {"We are in ANALYZE mode\n", "Playback of 2502 Journal file records is complete\n"}},
      // ALL replays the data: it announces the modes it sets, not ANALYZE.
      {{journal, "0", copy_all, "All"},
       0,
       {"We are in NOWAIT mode\nWe are in UNLOCK mode\nStarting playback", "1000 2000 \n",
        "\nFile stats for journal replay of 2502 records for ", "  JNL_RECORD_ADDs:              2500",
        "Playback of 2502 Journal file records is complete\n"},
       {"ANALYZE"}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"kdxreplay"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    std::string label;
    for (const auto& a : args) label += a + " ";
    SCOPED_TRACE(label);
    std::string printed;
    EXPECT_EQ(run_main(kdxreplay_main, args, &printed), c.exit) << printed;
    EXPECT_EQ(printed.rfind("KDXREPLAY V11.024\n", 0), 0u) << printed;
    for (const std::string& p : c.printed) EXPECT_NE(printed.find(p), std::string::npos) << p << "\n" << printed;
    for (const std::string& p : c.absent) EXPECT_EQ(printed.find(p), std::string::npos) << p << "\n" << printed;
  }
  // The ten records of the first replay and then the whole journal again over
  // them: the copy was refused its repeated adds (duplicates), and holds each
  // record once; the refused journal touched nothing.
  EXPECT_EQ(scan(copy, 1).size(), 2500u);
  EXPECT_EQ(scan(copy, 1), scan(path, 1));
  EXPECT_EQ(scan(copy_all, 1), scan(path, 1));
}

// Two processes journal adds, updates, deletes and scans on one file at once;
// the Python reader finds every record well made and as many of each kind as
// each process made; kdxreplay onto a copy taken before gives the same records
// by every key.
TEST(KdxReplayTest, TwoProcessesJournalOneFileAndTheReplayedCopyEqualsIt) {
  const uint32_t seed = tv::testing::test_seed();
  std::mt19937 rng(seed);
  TempDir dir;
  const std::string path = make_file(dir);
  const std::string copy = dir.file("j.copy");
  std::filesystem::copy_file(path, copy);
  std::vector<std::vector<Op>> scripts = {make_script(rng, 0, 600), make_script(rng, 100000, 600)};
  std::vector<Child> kids;
  for (const auto& s : scripts) kids.push_back(spawn(path, s, true, -1));
  for (Child& c : kids) {
    while (read_report(&c)) {
    }
    reap(&c);
    ASSERT_TRUE(WIFEXITED(c.status) && WEXITSTATUS(c.status) == 0) << c.status;
  }
  const std::string dump = dir.file("journal.dump");
  dump_journal(dir.file("j.KDX_JNL"), dump);
  const std::string report = run_reader(dump, path);
  ASSERT_NE(report.find("ok\n"), std::string::npos) << report;
  for (size_t w = 0; w < kids.size(); ++w) {
    std::map<int, int> kinds;
    for (const Op& op : scripts[w]) ++kinds[op.kind];
    const std::string pid = std::to_string(kids[w].pid) + " ";
    SCOPED_TRACE(pid);
    EXPECT_NE(report.find(pid + "FILE_OPEN 1\n"), std::string::npos) << report;
    EXPECT_NE(report.find(pid + "FILE_CLOSE 1\n"), std::string::npos) << report;
    EXPECT_NE(report.find(pid + "RECORD_ADD " + std::to_string(kinds[0]) + "\n"), std::string::npos) << report;
    EXPECT_NE(report.find(pid + "RECORD_UPDATE " + std::to_string(kinds[1]) + "\n"), std::string::npos) << report;
    EXPECT_NE(report.find(pid + "RECORD_DELETE " + std::to_string(kinds[2]) + "\n"), std::string::npos) << report;
    EXPECT_NE(report.find(pid + "EXTRACT_READ "), std::string::npos) << report;
  }
  std::string printed;
  ASSERT_EQ(run_main(kdxreplay_main, {"kdxreplay", dir.file("j.KDX_JNL"), "0", copy, "NOWAIT"}, &printed), 0)
      << printed;
  for (uint32_t key : {0u, 1u, 2u}) {
    SCOPED_TRACE(key);
    const auto want = scan(path, key);
    EXPECT_EQ(want.size(), state_after(scripts[0], 600).size() + state_after(scripts[1], 600).size());
    EXPECT_EQ(scan(copy, key), want);
  }
  expect_clean(copy);
}

// Four writers, 10,000 journaled operations in all, killed together with
// SIGKILL at a random moment; the journal replayed onto the copy taken before
// they began holds, for each writer, the operations it was told had finished
// and at most the one it was in.
TEST(KdxReplayTest, WritersKilledTogetherLoseNoFinishedOperationInTheReplay) {
  const uint32_t seed = tv::testing::test_seed();
  std::mt19937 rng(seed);
  TempDir dir;
  const std::string path = make_file(dir);
  const std::string copy = dir.file("j.copy");
  std::filesystem::copy_file(path, copy);
  std::vector<std::vector<Op>> scripts;
  for (int32_t w = 0; w < 4; ++w) scripts.push_back(make_script(rng, w * 100000, 2500));
  const uint32_t kill_at = 200 + rng() % 9000;   // operations reported in all
  std::vector<Child> kids;
  pid_t group = 0;
  for (const auto& s : scripts) {
    kids.push_back(spawn(path, s, false, group));
    if (group == 0) group = kids.front().pid;
  }
  uint32_t total = 0;
  bool killed = false;
  std::vector<bool> open(kids.size(), true);
  for (size_t left = kids.size(); left > 0;) {
    for (size_t i = 0; i < kids.size(); ++i) {
      if (!open[i]) continue;
      const uint32_t before = kids[i].acked;
      if (!read_report(&kids[i])) {
        open[i] = false;
        --left;
        continue;
      }
      total += kids[i].acked - before;
      if (!killed && total >= kill_at) {
        ::kill(-group, SIGKILL);
        killed = true;
      }
    }
  }
  for (Child& c : kids) reap(&c);
  std::printf("killed after %u reported operations\n", total);
  std::string printed;
  ASSERT_EQ(run_main(kdxreplay_main, {"kdxreplay", dir.file("j.KDX_JNL"), "0", copy, "NOWAIT"}, &printed), 0)
      << printed;
  std::map<int32_t, Rec> got;
  for (const auto& b : scan(copy, 1)) got[rec_from(b.data()).id] = rec_from(b.data());
  for (size_t w = 0; w < kids.size(); ++w) {
    SCOPED_TRACE(w);
    const Child& c = kids[w];
    EXPECT_TRUE(WIFSIGNALED(c.status) || (WIFEXITED(c.status) && WEXITSTATUS(c.status) == 0)) << c.status;
    std::map<int32_t, Rec> mine;
    for (const auto& [id, r] : got) {
      if (id > static_cast<int32_t>(w) * 100000 && id <= static_cast<int32_t>(w) * 100000 + 99999) mine[id] = r;
    }
    const bool whole = mine == state_after(scripts[w], c.acked);
    const bool one_more = c.acked < scripts[w].size() && mine == state_after(scripts[w], c.acked + 1);
    EXPECT_TRUE(whole || one_more) << "writer " << w << " reported " << c.acked << " operations; replayed "
                                   << mine.size() << " records";
  }
  for (uint32_t key : {0u, 2u}) EXPECT_EQ(scan(copy, key).size(), got.size()) << key;
  expect_clean(copy);
  // The killed writers' file is opened once more, so its shared objects go.
  kdx::kdxctx_def* ctx = nullptr;
  if (kdx::kdx_ok(kdx::kdx_open(&ctx, path.c_str(), kdx::KDX_MODE_SHARED, 0))) {
    EXPECT_EQ(kdx::kdx_close(ctx), 1u);
  }
}

// The journal's records in the order written, by type.
std::vector<uint32_t> journal_types(const std::string& journal) {
  std::vector<uint32_t> out;
  kdx::kdxctx_def* j = nullptr;
  EXPECT_EQ(kdx::kdx_open(&j, journal.c_str(), kdx::KDX_MODE_READER, 0), 1u);
  if (j == nullptr) return out;
  kdx::kdxrecptr_def rp{};
  for (int16_t code = kdx::KDX_OP_PHYSFIRST;; code = kdx::KDX_OP_PHYSNEXTRETRY) {
    std::vector<uint8_t> buf(4096);
    uint32_t len = 0;
    const kdx::KDX_STATUS st = kdx::kdx_phys_step(j, code, &rp, static_cast<uint32_t>(buf.size()), buf.data(), &len);
    if (!kdx::kdx_ok(st)) {
      EXPECT_EQ(st, kdx::ks::NOMORE);
      break;
    }
    out.push_back(kdx::kdx_jnl_u32(buf.data() + kdx::jnl_off::kType));
  }
  EXPECT_EQ(kdx::kdx_close(j), 1u);
  return out;
}

// A journaled writer killed between appends, alone with the file or beside a
// second writer that goes on: the journal's prologue was kept in the shared
// cache, yet block 1 on the disk names only blocks the disk holds, every record
// the killed writer was told it had appended is in the journal (written back by
// the next opener, or by the other writer's close), and kdxchk passes both files.
TEST(KdxReplayTest, AKilledJournaledWriterLeavesEveryAppendedRecordInAWholeJournal) {
  constexpr int32_t kAdds = 3000;
  for (const bool keeper : {false, true}) {
    SCOPED_TRACE(keeper ? "another writer keeps the file" : "alone with the file");
    TempDir dir;
    const std::string path = make_file(dir);
    const std::string journal = dir.file("j.KDX_JNL");
    const uint32_t flags = kdx::KDX_MODE_SHARED | kdx::KDX_OPEN_JOURNAL;
    tv::testing::Child writer([&](int in, int out) {
      kdx::kdxctx_def* ctx = nullptr;
      if (kdx::jnl::kdx_open_journaled(&ctx, path.c_str(), flags, 0) != 1) ::_exit(3);
      tv::testing::child_send(out, 'o');
      if (tv::testing::child_receive(in) != 'g') ::_exit(5);   // the other writer has opened
      for (int32_t id = 1; id <= kAdds; ++id) {
        const auto b = bytes_of(Rec{id, id % 7, 0});
        kdx::kdxrecptr_def rp{};
        if (kdx::jnl::kdx_add_record(ctx, &rp, b.data(), kRecLen) != 1) ::_exit(4);
      }
      tv::testing::child_send(out, 'a');
      (void)tv::testing::child_receive(in);   // killed here
    });
    ASSERT_EQ(writer.receive(), 'o');
    kdx::kdxctx_def* other = nullptr;
    if (keeper) {
      ASSERT_EQ(kdx::jnl::kdx_open_journaled(&other, path.c_str(), flags, 0), 1u);
    }
    writer.send('g');
    ASSERT_EQ(writer.receive(), 'a');
    writer.kill_and_reap();
    EXPECT_EQ(kdx::testing::first_unwritten_block(journal, 2), 0u) << "block 1 names a block the disk lacks";
    std::vector<uint32_t> want(1, kdx::JNL_FILE_OPEN);
    if (keeper) {
      want.push_back(kdx::JNL_FILE_OPEN);
      for (int32_t id = 100001; id <= 100010; ++id) {
        const auto b = bytes_of(Rec{id, 0, 0});
        kdx::kdxrecptr_def rp{};
        ASSERT_EQ(kdx::jnl::kdx_add_record(other, &rp, b.data(), kRecLen), 1u);
      }
      ASSERT_EQ(kdx::jnl::kdx_close_journaled(other), 1u);
    }
    want.insert(want.end(), kAdds + (keeper ? 10 : 0), kdx::JNL_RECORD_ADD);
    if (keeper) want.push_back(kdx::JNL_FILE_CLOSE);
    EXPECT_EQ(journal_types(journal), want);
    EXPECT_EQ(kdx::testing::disk_prologue(journal).totreccnt, want.size());
    expect_clean(journal);
    expect_clean(path);
    EXPECT_EQ(scan(path, 1).size(), size_t(kAdds) + (keeper ? 10 : 0));
  }
}

}  // namespace
}  // namespace tv::tools
