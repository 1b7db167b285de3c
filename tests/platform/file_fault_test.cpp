// The failing-write wrapper and the crash simulation of the file interface.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/file.h"
#include "platform/file_fault.h"

namespace tv::platform {
namespace {

struct TmpFile {
  std::string path;
  int fd = -1;
  TmpFile() {
    char tmpl[] = "/tmp/tv-fault-XXXXXX";
    const int f = ::mkstemp(tmpl);
    ::close(f);
    path = tmpl;
    EXPECT_EQ(file_open(path.c_str(), kFileRead | kFileWrite, &fd), 0);
  }
  ~TmpFile() {
    file_close(fd);
    ::unlink(path.c_str());
  }
  std::vector<char> bytes() {
    uint64_t size = 0;
    EXPECT_EQ(file_size(fd, &size), 0);
    std::vector<char> out(size);
    size_t done = 0;
    EXPECT_EQ(file_pread(fd, out.data(), out.size(), 0, &done), 0);
    return out;
  }
};

TEST(FileFault, TheNthWriteOrSyncFailsWithoutWriting) {
  TmpFile f;
  const std::vector<char> a(512, 'a');
  file_fault_fail_nth_write(2);
  EXPECT_EQ(file_pwrite(f.fd, a.data(), 512, 0), 0);
  EXPECT_EQ(file_fsync(f.fd), EIO);   // the second write-class call
  EXPECT_EQ(file_pwrite(f.fd, a.data(), 512, 512), 0);   // the count stopped
  EXPECT_EQ(file_fault_write_calls(), 3u);
  file_fault_fail_nth_write(1);
  EXPECT_EQ(file_pwrite(f.fd, a.data(), 512, 1024), EIO);
  file_fault_fail_nth_write(0);
  EXPECT_EQ(f.bytes().size(), 1024u);
}

TEST(FileFault, CrashKeepsDropsOrTearsTheUnsyncedSectors) {
  struct Case {
    CrashPolicy policy;
    size_t size;         // file size after the crash
    char second;         // sector 1 after the crash
  } cases[] = {
      {CrashPolicy::kKeep, 2048, 'n'},
      {CrashPolicy::kDrop, 1024, 'o'},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.policy));
    TmpFile f;
    const std::vector<char> old(1024, 'o');
    const std::vector<char> fresh(2048, 'n');
    ASSERT_EQ(file_pwrite(f.fd, old.data(), old.size(), 0), 0);
    file_crash_arm(2, c.policy, 1);
    ASSERT_EQ(file_pwrite(f.fd, old.data(), 512, 0), 0);
    ASSERT_EQ(file_fsync(f.fd), 0);   // sync 1: durable
    ASSERT_EQ(file_pwrite(f.fd, fresh.data(), fresh.size(), 0), 0);   // rewrites 2 sectors, grows by 2
    EXPECT_EQ(file_fsync(f.fd), EIO);   // sync 2: the crash
    EXPECT_TRUE(file_crashed());
    EXPECT_EQ(file_pwrite(f.fd, fresh.data(), 512, 0), EIO);   // the process is "dead"
    file_crash_disarm();
    const std::vector<char> now = f.bytes();
    ASSERT_EQ(now.size(), c.size);
    EXPECT_EQ(now[0], c.second);
    EXPECT_EQ(now[600], c.second);
  }
}

TEST(FileFault, TearingMixesOldAndNewSectorsOnly) {
  int mixed = 0;
  for (uint64_t seed = 1; seed <= 8; ++seed) {
    TmpFile f;
    const std::vector<char> old(4096, 'o');
    const std::vector<char> fresh(4096, 'n');
    ASSERT_EQ(file_pwrite(f.fd, old.data(), old.size(), 0), 0);
    ASSERT_EQ(file_fsync(f.fd), 0);
    file_crash_arm(0, CrashPolicy::kTear, seed);
    ASSERT_EQ(file_pwrite(f.fd, fresh.data(), fresh.size(), 0), 0);
    file_crash_now();
    const uint64_t restored = file_crash_sectors_restored();
    file_crash_disarm();
    const std::vector<char> now = f.bytes();
    ASSERT_EQ(now.size(), 4096u);
    uint64_t old_sectors = 0;
    for (size_t s = 0; s < 8; ++s) {
      for (size_t i = 1; i < 512; ++i) ASSERT_EQ(now[s * 512 + i], now[s * 512]);   // whole sectors
      if (now[s * 512] == 'o') ++old_sectors;
    }
    EXPECT_EQ(old_sectors, restored);
    if (restored > 0 && restored < 8) ++mixed;
  }
  EXPECT_GT(mixed, 0);
}

}  // namespace
}  // namespace tv::platform
