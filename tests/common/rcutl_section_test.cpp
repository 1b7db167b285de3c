// Named sections and global pools across processes: building once, rebuilding
// after every user died (kill -9 at chosen points), a builder that dies before
// signalling, pools shared by processes that map them at different addresses,
// and a fault sweep over building a file-backed global pool.
#include "common/rcutl_section.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "common/rcpool.h"
#include "mp_harness.h"
#include "platform/file.h"
#include "platform/shm.h"

namespace tv::common {
namespace {

using tv::testing::Child;
using tv::testing::child_receive;
using tv::testing::child_send;

std::string unique(const char* stem) {
  static int serial = 0;
  return std::string(stem) + std::to_string(getpid() % 100000) + "x" + std::to_string(++serial);
}

// Creator initialiser: records that it saw zeroed memory, then marks the section.
Status mark_init(uint32_t size, void* view, oshandle, void* ctx) {
  auto* p = static_cast<uint8_t*>(view);
  *static_cast<int*>(ctx) = (size >= 4096 && p[0] == 0 && p[4095] == 0) ? 1 : 2;
  std::memcpy(p, "BUILT", 6);
  return kst::SUCCESS;
}

// Creator initialiser that reports "building" on the fd in ctx and then blocks.
Status stuck_init(uint32_t, void* view, oshandle, void* ctx) {
  std::memcpy(view, "HALF", 5);
  const int fd = *static_cast<int*>(ctx);
  child_send(fd, 'b');
  for (;;) pause();
}

void cleanup(const std::string& name) {
  (void)platform::shm_unlink(name.c_str());
  (void)platform::shm_unlink((name + "_SYNC").c_str());
}

TEST(Section, BuildThenAttachSeesContent) {
  const std::string name = unique("tvs");
  int built = 0;
  void* view = nullptr;
  oshandle h = 0;
  ASSERT_EQ(rcutl_create_global_section(70000, &view, &h, name.c_str(), nullptr, mark_init, nullptr, nullptr,
                                        &built, 0),
            kst::CREATED);
  EXPECT_EQ(built, 1);
  EXPECT_EQ(rcutl_section_size(h), 131072u);  // rounded to the allocation granularity
  Child other([&](int in, int out) {
    int seen = 0;
    void* v = nullptr;
    oshandle h2 = 0;
    const Status st = rcutl_create_global_section(70000, &v, &h2, name.c_str(), nullptr, mark_init, nullptr,
                                                  nullptr, &seen, 0);
    child_send(out, st == kst::SUCCESS && seen == 0 && std::strcmp(static_cast<char*>(v), "BUILT") == 0 ? 'y' : 'n');
    child_receive(in);
  });
  EXPECT_EQ(other.receive(), 'y');
  other.send('x');
  EXPECT_EQ(other.wait_exit(), 0);
  EXPECT_EQ(rcutl_reclaim_global_section(name.c_str()), kst::FILEINUSE);
  EXPECT_EQ(rcutl_close_global_section(h), kst::SUCCESS);
  EXPECT_EQ(rcutl_close_global_section(h), kst::STALEHANDLE);
  EXPECT_EQ(rcutl_reclaim_global_section(name.c_str()), kst::SUCCESS);
  platform::ShmSegment seg;
  EXPECT_EQ(platform::shm_open_map(name.c_str(), platform::ShmOpen::kAttach, 0, &seg), ENOENT);
  cleanup(name);
}

TEST(Section, NameLimits) {
  void* view = nullptr;
  oshandle h = 0;
  const std::string ok26(26, 'n');
  const std::string bad27(27, 'n');
  const std::string bad32(32, 'n');
  EXPECT_EQ(rcutl_create_global_section(4096, &view, &h, ok26.c_str(), nullptr, nullptr, nullptr, nullptr,
                                        nullptr, 0),
            kst::CREATED);
  EXPECT_EQ(rcutl_close_global_section(h), kst::SUCCESS);
  cleanup(ok26);
  EXPECT_EQ(rcutl_create_global_section(4096, &view, &h, bad27.c_str(), nullptr, nullptr, nullptr, nullptr,
                                        nullptr, 0),
            kst::PARTIAL);
  EXPECT_EQ(rcutl_create_global_section(4096, &view, &h, bad32.c_str(), nullptr, nullptr, nullptr, nullptr,
                                        nullptr, 0),
            kst::PARTIAL);
  EXPECT_EQ(h, 0u);
}

// Where the last user dies (kill -9): after attaching, or while building.
TEST(Section, RebuiltAfterAllUsersDied) {
  for (int builder_dies_mid_build = 0; builder_dies_mid_build < 2; ++builder_dies_mid_build) {
    SCOPED_TRACE(builder_dies_mid_build ? "builder killed mid-build" : "user killed after attach");
    const std::string name = unique("tvr");
    Child user([&](int, int out) {
      int fd = out;
      int built = 0;
      void* v = nullptr;
      oshandle h = 0;
      const Status st = rcutl_create_global_section(8192, &v, &h, name.c_str(), nullptr,
                                                    builder_dies_mid_build ? stuck_init : mark_init, nullptr,
                                                    nullptr, builder_dies_mid_build ? static_cast<void*>(&fd)
                                                                                    : static_cast<void*>(&built),
                                                    0);
      child_send(out, st == kst::CREATED ? 'b' : 'n');
      for (;;) pause();
    });
    ASSERT_EQ(user.receive(), 'b');
    user.kill_and_reap();
    int built = 0;
    void* view = nullptr;
    oshandle h = 0;
    EXPECT_EQ(rcutl_create_global_section(8192, &view, &h, name.c_str(), nullptr, mark_init, nullptr, nullptr,
                                          &built, 0),
              kst::CREATED);
    EXPECT_EQ(built, 1);  // stale content was not trusted: the memory came back zeroed
    EXPECT_EQ(rcutl_close_global_section(h), kst::SUCCESS);
    cleanup(name);
  }
}

TEST(Section, WaiterTakesOverFromBuilderThatDied) {
  const std::string name = unique("tvw");
  Child builder([&](int, int out) {
    int fd = out;
    void* v = nullptr;
    oshandle h = 0;
    (void)rcutl_create_global_section(8192, &v, &h, name.c_str(), nullptr, stuck_init, nullptr, nullptr, &fd, 0);
    _exit(4);
  });
  ASSERT_EQ(builder.receive(), 'b');  // the builder holds the gate and hangs
  Child waiter([&](int, int out) {
    int built = 0;
    void* v = nullptr;
    oshandle h = 0;
    const Status st =
        rcutl_create_global_section(8192, &v, &h, name.c_str(), nullptr, mark_init, nullptr, nullptr, &built, 0);
    child_send(out, st == kst::CREATED && built == 1 ? 'y' : 'n');
  });
  builder.kill_and_reap();
  EXPECT_EQ(waiter.receive(), 'y');
  EXPECT_EQ(waiter.wait_exit(), 0);
  cleanup(name);
}

TEST(Section, TwoBuildersAtOnceBuildOnce) {
  const std::string name = unique("tvt");
  auto body = [&](int in, int out) {
    int built = 0;
    void* v = nullptr;
    oshandle h = 0;
    const Status st =
        rcutl_create_global_section(8192, &v, &h, name.c_str(), nullptr, mark_init, nullptr, nullptr, &built, 0);
    const bool content = v && std::strcmp(static_cast<char*>(v), "BUILT") == 0;
    child_send(out, !content ? 'n' : st == kst::CREATED && built == 1 ? '3' : st == kst::SUCCESS ? '1' : 'n');
    child_receive(in);  // stay a user until both have answered
  };
  Child a(body), b(body);
  const char ra = a.receive(), rb = b.receive();
  EXPECT_TRUE((ra == '3' && rb == '1') || (ra == '1' && rb == '3')) << ra << rb;
  a.send('x');
  b.send('x');
  EXPECT_EQ(a.wait_exit(), 0);
  EXPECT_EQ(b.wait_exit(), 0);
  cleanup(name);
}

// ---- creating one shared object from many processes at once -----------------------

// Rounds of a race: five children, released together, each try to create the
// same fresh name through attempt(name, out), which answers 'c' (created), 'a'
// (attached) or 'e' (refused) on out; the child then waits for the parent's
// word before it ends. Every round must have exactly one creator and no refusal.
template <class Attempt>
void race_to_create(const char* stem, int rounds, Attempt attempt) {
  constexpr int kProcesses = 5;
  for (int round = 0; round < rounds; ++round) {
    SCOPED_TRACE(round);
    const std::string name = unique(stem);
    std::vector<std::unique_ptr<Child>> kids;
    for (int i = 0; i < kProcesses; ++i) {
      kids.push_back(std::make_unique<Child>([&](int in, int out) {
        child_receive(in);  // go
        attempt(name, out);
        child_receive(in);  // stay until all have answered
      }));
    }
    for (auto& k : kids) k->send('g');
    int creators = 0, attachers = 0;
    for (auto& k : kids) {
      const char r = k->receive();
      creators += r == 'c';
      attachers += r == 'a';
    }
    EXPECT_EQ(creators, 1);
    EXPECT_EQ(attachers, kProcesses - 1);
    for (auto& k : kids) k->send('x');
    for (auto& k : kids) EXPECT_EQ(k->wait_exit(), 0);
    cleanup(name);
  }
}

// Create-or-attach of one shared object: never a refusal while the creator is
// still sizing it.
TEST(SharedObject, ManyProcessesCreateOrAttachAtOnce) {
  race_to_create("tvrace", 40, [](const std::string& name, int out) {
    platform::ShmSegment seg;
    bool created = false;
    const int e = platform::shm_open_map(name.c_str(), platform::ShmOpen::kCreateOrAttach, platform::page_size(),
                                         &seg, &created);
    const bool sized = e == 0 && seg.size >= platform::page_size();
    child_send(out, !sized ? 'e' : created ? 'c' : 'a');  // the mapping lasts until the child ends
  });
}

// The same race through the sync events: one reports CREATED, the others SUCCESS,
// none 162.
TEST(SharedObject, ManyProcessesCreateOneEventAtOnce) {
  race_to_create("tvevrace", 20, [](const std::string& name, int out) {
    oshandle h = 0;
    const Status st = rcutl_event_create(&h, name.c_str(), 0);
    const char r = st == kst::CREATED ? 'c' : st == kst::SUCCESS ? 'a' : 'e';
    if (r != 'e') {
      (void)rcutl_event_set(h);  // the next creator takes it in turn
      rcutl_event_close(h);
    }
    child_send(out, r);
  });
}

// A creator that died between creating the name and sizing it leaves an empty
// object: attaching gives up (EAGAIN) after the bounded wait, and create-or-attach
// replaces it with a sized one.
TEST(SharedObject, ObjectLeftUnsizedByADeadCreatorIsReplaced) {
  const std::string name = unique("tvunsized");
  char sys[256];
  ASSERT_TRUE(platform::shm_system_name(name.c_str(), sys, sizeof sys));
  const int fd = shm_open(sys, O_RDWR | O_CREAT | O_EXCL, 0600);  // what the dead creator did
  ASSERT_GE(fd, 0);
  close(fd);
  platform::ShmSegment seg;
  EXPECT_EQ(platform::shm_open_map(name.c_str(), platform::ShmOpen::kAttach, 0, &seg), EAGAIN);
  bool created = false;
  ASSERT_EQ(platform::shm_open_map(name.c_str(), platform::ShmOpen::kCreateOrAttach, platform::page_size(), &seg,
                                   &created),
            0);
  EXPECT_TRUE(created);
  EXPECT_EQ(seg.size, platform::page_size());
  platform::shm_close(&seg);
  EXPECT_EQ(platform::shm_unlink(name.c_str()), 0);
}

// ---- global pools across processes ------------------------------------------------

void write_all(int fd, const void* p, size_t n) {
  if (write(fd, p, n) != static_cast<ssize_t>(n)) _exit(5);
}
bool read_all(int fd, void* p, size_t n) {
  for (size_t got = 0; got < n;) {
    const ssize_t r = read(fd, static_cast<char*>(p) + got, n - got);
    if (r <= 0) return false;
    got += static_cast<size_t>(r);
  }
  return true;
}

TEST(GlobalPool, SharedByProcessesAtDifferentAddresses) {
  signal(SIGPIPE, SIG_IGN);
  const uint32_t seed = tv::testing::test_seed();
  std::fflush(stdout);  // forked children must not repeat buffered output
  const std::string name = unique("tvg");
  constexpr uint32_t kSeg = 1 << 20;
  // The keeper builds the pool and stays a user throughout.
  Child keeper([&](int in, int out) {
    RcPool* pool = nullptr;
    child_send(out, rcpool_create(&pool, kPoolGlobal, kSeg, name.c_str(), nullptr, nullptr) == kst::CREATED ? 'k' : 'n');
    // A block a worker left behind, in a segment this process has not mapped yet,
    // is reachable through its pool address: translation maps the segment first.
    uint64_t addr = 0;
    if (!read_all(in, &addr, sizeof addr)) _exit(6);
    const uint32_t mapped_before = rcpool_control_copy(pool)->seg_count;
    void* p = nullptr;
    Status st = rcpool_to_address(pool, addr, &p);
    child_send(out, st == kst::SUCCESS && mapped_before == 1 && std::memcmp(p, "left by worker", 15) == 0 ? 'a' : 'n');
    st = rcpool_check(pool, 0);
    child_send(out, st == kst::SUCCESS ? 'c' : 'n');
    child_receive(in);
  });
  ASSERT_EQ(keeper.receive(), 'k');
  constexpr int kWorkers = 3;
  std::vector<uintptr_t> bases;
  uint64_t left_addr = 0;
  for (int w = 0; w < kWorkers; ++w) {
    Child worker([&](int, int out) {
      // Shift this process's free address space so the pool lands elsewhere.
      for (int i = 0; i <= w; ++i) {
        void* pad = mmap(nullptr, kSeg, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        (void)pad;
      }
      RcPool* pool = nullptr;
      if (rcpool_create(&pool, kPoolGlobal, kSeg, name.c_str(), nullptr, nullptr) != kst::SUCCESS) _exit(7);
      std::mt19937 rng(seed + w);
      std::vector<void*> held;
      for (int i = 0; i < 400; ++i) {
        if (!held.empty() && rng() % 3 == 0) {
          const size_t k = rng() % held.size();
          if (!status_ok(rcpool_free(pool, held[k]))) _exit(8);
          held.erase(held.begin() + static_cast<long>(k));
        } else {
          // Mostly small blocks, now and then one larger than a further segment.
          const uint32_t size = rng() % 50 == 0 ? 600000 + rng() % 200000 : 1 + rng() % 9000;
          void* p = nullptr;
          const Status st = rcpool_alloc(pool, size, &p);
          if (!status_ok(st)) _exit(9);
          std::memset(p, 0x5A, size);
          held.push_back(p);
        }
      }
      void* last = nullptr;
      if (!status_ok(rcpool_alloc(pool, 700000, &last))) _exit(10);  // a large segment of its own
      std::memcpy(last, "left by worker", 15);
      uint64_t addr = 0;
      if (rcpool_from_address(pool, last, &addr) != kst::SUCCESS) _exit(11);
      for (void* p : held) {
        if (!status_ok(rcpool_free(pool, p))) _exit(12);
      }
      const uintptr_t base = reinterpret_cast<uintptr_t>(rcpool_control(pool));
      write_all(out, &base, sizeof base);
      write_all(out, &addr, sizeof addr);
      if (rcpool_check(pool, 0) != kst::SUCCESS) _exit(13);
    });
    uintptr_t base = 0;
    char buf[16];
    // Read the base and the address the worker sent.
    int got = 0;
    while (got < 16) {
      char c = worker.receive();
      buf[got++] = c;
    }
    std::memcpy(&base, buf, 8);
    std::memcpy(&left_addr, buf + 8, 8);
    bases.push_back(base);
    EXPECT_EQ(worker.wait_exit(), 0) << "worker " << w;
  }
  bool differ = false;
  for (uintptr_t b : bases) differ |= b != bases[0];
  EXPECT_TRUE(differ) << "every worker mapped the pool at the same address";
  // Victims killed -9 at chosen points: between operations while holding blocks,
  // and while holding the pool lock (the next user takes the lock over).
  for (int hold_lock = 0; hold_lock < 2; ++hold_lock) {
    SCOPED_TRACE(hold_lock ? "killed holding the pool lock" : "killed between operations");
    Child victim([&](int, int out) {
      RcPool* pool = nullptr;
      if (rcpool_create(&pool, kPoolGlobal, kSeg, name.c_str(), nullptr, nullptr) != kst::SUCCESS) _exit(7);
      void* p = nullptr;
      for (int i = 0; i < 20; ++i) {
        if (!status_ok(rcpool_alloc(pool, 100 + 37 * i, &p))) _exit(8);
      }
      if (hold_lock && ipclock_acquire_default(&rcpool_control(pool)->lock) != 1) _exit(9);
      child_send(out, 'v');
      for (;;) pause();
    });
    ASSERT_EQ(victim.receive(), 'v');
    victim.kill_and_reap();
  }
  char addr_bytes[8];
  std::memcpy(addr_bytes, &left_addr, 8);
  for (char c : addr_bytes) keeper.send(c);
  EXPECT_EQ(keeper.receive(), 'a');
  EXPECT_EQ(keeper.receive(), 'c');
  keeper.send('x');
  EXPECT_EQ(keeper.wait_exit(), 0);
  for (int n = 1; n < 16; ++n) cleanup(n == 1 ? name : name + std::to_string(n));
}

// Fails the Nth file call for N = 1, 2, ... while building a file-backed global
// pool and using it; every run ends cleanly and a later build passes the checker.
TEST(GlobalPool, FaultSweepOverBuildingAFileBackedPool) {
  char dir[] = "/tmp/tvpoolXXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string file = std::string(dir) + "/fault.gblpool";
  int failures = 0;
  for (uint64_t n = 1; n < 200; ++n) {
    SCOPED_TRACE(n);
    const std::string name = unique("tvf");
    platform::file_fault_fail_nth(n);
    RcPool* pool = nullptr;
    Status st = rcpool_create(&pool, kPoolGlobal, 1 << 20, name.c_str(), file.c_str(), nullptr);
    void* p = nullptr;
    void* q = nullptr;
    if (status_ok(st)) st = rcpool_alloc(pool, 900000, &p);
    if (status_ok(st)) {
      st = rcpool_alloc(pool, 900000, &q);  // adds a file-backed segment
      if (status_ok(st)) {
        EXPECT_TRUE(status_ok(rcpool_free(pool, q)));
      }
    }
    if (p) {
      EXPECT_TRUE(status_ok(rcpool_free(pool, p)));
    }
    const bool reached = platform::file_fault_calls() >= n;
    platform::file_fault_fail_nth(0);
    if (!status_ok(st)) ++failures;
    if (pool) {
      ::testing::internal::CaptureStdout();
      EXPECT_EQ(rcpool_check(pool, 0), kst::SUCCESS);
      ::testing::internal::GetCapturedStdout();
      rcpool_delete(pool);
    }
    for (int k = 1; k < 4; ++k) cleanup(k == 1 ? name : name + std::to_string(k));
    if (!reached) {  // the whole operation ran without meeting the fault
      std::printf("fault sweep: %d of %d runs failed cleanly\n", failures, static_cast<int>(n));
      break;
    }
  }
  EXPECT_GT(failures, 0);
  // Afterwards the pool builds and checks cleanly.
  const std::string name = unique("tvf");
  RcPool* pool = nullptr;
  ASSERT_EQ(rcpool_create(&pool, kPoolGlobal, 1 << 20, name.c_str(), file.c_str(), nullptr), kst::CREATED);
  void* p = nullptr;
  EXPECT_EQ(rcpool_alloc(pool, 900000, &p), kst::SUCCESS);
  EXPECT_EQ(rcpool_alloc(pool, 900000, &p), kst::GRANTED);
  EXPECT_EQ(rcpool_check(pool, 0), kst::SUCCESS);
  rcpool_delete(pool);  // the last user: the shared objects go (the files stay)
  platform::ShmSegment seg;
  EXPECT_EQ(platform::shm_open_map(name.c_str(), platform::ShmOpen::kAttach, 0, &seg), ENOENT);
  EXPECT_EQ(platform::shm_open_map((name + "2").c_str(), platform::ShmOpen::kAttach, 0, &seg), ENOENT);
  cleanup(name);
  cleanup(name + "2");
  std::string cmd = std::string("rm -rf ") + dir;
  EXPECT_EQ(std::system(cmd.c_str()), 0);
}

}  // namespace
}  // namespace tv::common

namespace tv::common {
namespace {

// An attacher that asked for another segment size works with the builder's geometry.
TEST(GlobalPool, AttacherTakesTheBuildersGeometry) {
  const std::string name = unique("tvq");
  Child builder([&](int in, int out) {
    RcPool* pool = nullptr;
    if (rcpool_create(&pool, kPoolGlobal, 4 << 20, name.c_str(), nullptr, nullptr) != kst::CREATED) _exit(2);
    void* p = nullptr;
    if (!status_ok(rcpool_alloc(pool, 3000000, &p))) _exit(3);
    std::memcpy(p, "geometry", 9);
    uint64_t addr = 0;
    if (rcpool_from_address(pool, p, &addr) != kst::SUCCESS) _exit(4);
    for (int i = 0; i < 8; ++i) child_send(out, reinterpret_cast<char*>(&addr)[i]);
    child_receive(in);
  });
  uint64_t addr = 0;
  for (int i = 0; i < 8; ++i) reinterpret_cast<char*>(&addr)[i] = builder.receive();
  RcPool* pool = nullptr;
  ASSERT_EQ(rcpool_create(&pool, kPoolGlobal, 1 << 20, name.c_str(), nullptr, nullptr), kst::SUCCESS);
  EXPECT_EQ(rcpool_control_copy(pool)->shift, 22u);
  void* p = nullptr;
  ASSERT_EQ(rcpool_to_address(pool, addr, &p), kst::SUCCESS);
  EXPECT_STREQ(static_cast<char*>(p), "geometry");
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(rcpool_check(pool, 0), kst::SUCCESS);
  ::testing::internal::GetCapturedStdout();
  builder.send('x');
  EXPECT_EQ(builder.wait_exit(), 0);
  rcpool_delete(pool);
  cleanup(name);
}

}  // namespace
}  // namespace tv::common
