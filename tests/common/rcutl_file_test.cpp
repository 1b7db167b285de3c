// Files of the portability layer: block addressing, extension, byte-range locks
// between processes (surviving the close of another descriptor, dropped when the
// holder dies), bounce buffers, and the error statuses.
#include "common/rcutl_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "mp_harness.h"
#include "platform/file.h"

namespace tv::common {
namespace {

using tv::testing::Child;
using tv::testing::child_send;
using tv::testing::child_receive;

class FileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/tvfileXXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    path_ = dir_ + "/data.kdx";
  }
  void TearDown() override {
    const std::string cmd = "rm -rf " + dir_;
    EXPECT_EQ(std::system(cmd.c_str()), 0);
  }
  void write_bytes(size_t n) {
    FILE* f = std::fopen(path_.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    for (size_t i = 0; i < n; ++i) std::fputc(static_cast<int>(i % 251), f);
    std::fclose(f);
  }
  std::string dir_, path_;
};

TEST_F(FileTest, BlocksAreNumberedFromOne) {
  write_bytes(2048);
  oshandle h = 0;
  ASSERT_EQ(rcutl_file_open(&h, path_.c_str(), 0, 0), kst::SUCCESS);
  alignas(512) unsigned char aligned[1024 + 512];
  unsigned char* unaligned = aligned + 512 + 3;  // not sector aligned: a bounce buffer
  for (unsigned char* buf : {aligned, unaligned}) {
    std::memset(buf, 0xEE, 512);
    ASSERT_EQ(rcutl_file_read(h, buf, 1, 1), kst::SUCCESS);  // bytes 0-511
    EXPECT_EQ(buf[0], 0);
    EXPECT_EQ(buf[511], 511 % 251);
  }
  unsigned char two[1024];
  ASSERT_EQ(rcutl_file_read(h, two, 4, 2), kst::SUCCESS);  // block 4 and past the end
  EXPECT_EQ(two[0], (3 * 512) % 251);
  EXPECT_EQ(two[600], 0);  // a short read at the end counts as success
  std::memset(two, 'w', sizeof two);
  ASSERT_EQ(rcutl_file_write(h, two + 1, 2, 1), kst::SUCCESS);
  ASSERT_EQ(rcutl_file_read(h, aligned, 2, 1), kst::SUCCESS);
  EXPECT_EQ(aligned[0], 'w');
  EXPECT_EQ(rcutl_file_flush(h), kst::SUCCESS);
  rcutl_file_close(h);
  EXPECT_EQ(rcutl_file_read(h, aligned, 1, 1), kst::STALEHANDLE);
}

TEST_F(FileTest, ExtendCountsPartBlocksAsWhole) {
  write_bytes(513);
  uint32_t blocks = 0;
  rcutl_size_in_blocks(&blocks, 513);
  EXPECT_EQ(blocks, 2u);
  oshandle h = 0;
  ASSERT_EQ(rcutl_file_open(&h, path_.c_str(), 3, 0), kst::SUCCESS);
  ASSERT_EQ(rcutl_file_extend(h, 3), kst::SUCCESS);
  uint64_t size = 0;
  ASSERT_EQ(platform::file_size(rcutl_file_fd(h), &size), 0);
  EXPECT_EQ(size, 2560u);
  rcutl_file_close(h);
}

TEST_F(FileTest, ErrorStatuses) {
  oshandle h = 0;
  const std::string long_spec(260, 'a');
  struct Case { const char* name; Status got; Status want; };
  const Case cases[] = {
      {"open 260 chars", rcutl_file_open(&h, long_spec.c_str(), 0, 0), kst::PARTIAL},
      {"create 260 chars", rcutl_file_create(&h, long_spec.c_str(), 0, 0), kst::PARTIAL},
      {"mode above 3", rcutl_file_open(&h, path_.c_str(), 4, 0), kst::OPENERR},
      {"missing file", rcutl_file_open(&h, (dir_ + "/none").c_str(), 0, 0), kst::CREATEERR},
      {"create in missing dir", rcutl_file_create(&h, (dir_ + "/no/x").c_str(), 0, 0), kst::FILEINUSE},
      {"delete missing", rcutl_file_delete((dir_ + "/none").c_str()), kst::READERR},
      {"is_directory dir", rcutl_is_directory(dir_.c_str()), 1},
      {"is_directory missing", rcutl_is_directory((dir_ + "/none").c_str()), kst::LOCKERR},
      {"dir of spec", rcutl_dir_of_spec_exists((dir_ + "/none").c_str()), kst::SUCCESS},
      {"dir of spec missing", rcutl_dir_of_spec_exists((dir_ + "/no/x").c_str()), kst::LOCKERR},
      {"read handle 0", rcutl_file_read(0, nullptr, 1, 1), kst::STALEHANDLE},
      {"free unknown aligned", rcutl_free_aligned(&h), kst::FREEERR},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.got, c.want);
  }
  // Backslashes separate like slashes; a read-only file is deleted.
  ASSERT_EQ(rcutl_file_create(&h, (dir_ + "\\made.tmp").c_str(), 0, 0), kst::SUCCESS);
  EXPECT_EQ(rcutl_is_directory((dir_ + "/made.tmp").c_str()), 0);
  struct stat st {};
  ASSERT_EQ(stat((dir_ + "/made.tmp").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);  // private to the user
  EXPECT_EQ(symlink((dir_ + "/made.tmp").c_str(), (dir_ + "/link.tmp").c_str()), 0);
  oshandle via_link = 0;
  EXPECT_EQ(rcutl_file_create(&via_link, (dir_ + "/link.tmp").c_str(), 0, 0), kst::FILEINUSE);
  rcutl_file_close(h);
  EXPECT_EQ(chmod((dir_ + "/made.tmp").c_str(), 0400), 0);
  EXPECT_EQ(rcutl_file_delete((dir_ + "/made.tmp").c_str()), kst::SUCCESS);
}

TEST_F(FileTest, CopyAndIdentity) {
  write_bytes(700);
  const std::string copy = dir_ + "/copy.kdx";
  EXPECT_EQ(rcutl_file_copy(path_.c_str(), copy.c_str(), 0), kst::SUCCESS);
  EXPECT_EQ(rcutl_file_copy(path_.c_str(), copy.c_str(), 0), kst::WRITEERR);  // exists
  EXPECT_EQ(rcutl_file_copy(path_.c_str(), copy.c_str(), 1), kst::SUCCESS);
  oshandle a = 0, b = 0, c = 0;
  ASSERT_EQ(rcutl_file_open(&a, path_.c_str(), 1, 0), kst::SUCCESS);
  ASSERT_EQ(rcutl_file_open(&b, path_.c_str(), 1, 0), kst::SUCCESS);
  ASSERT_EQ(rcutl_file_open(&c, copy.c_str(), 1, 0), kst::SUCCESS);
  char ida[32], idb[32], idc[32], token[300];
  ASSERT_EQ(rcutl_file_identity(a, token, ida), kst::SUCCESS);
  ASSERT_EQ(rcutl_file_unique_id(b, idb), kst::SUCCESS);
  ASSERT_EQ(rcutl_file_unique_id(c, idc), kst::SUCCESS);
  EXPECT_EQ(std::strlen(ida), 24u);
  EXPECT_STREQ(ida, idb);       // two opens of one file
  EXPECT_STRNE(ida, idc);       // another file
  EXPECT_STREQ(token, "");      // the root "/" has an empty token
  rcutl_file_close(a);
  rcutl_file_close(b);
  rcutl_file_close(c);
}

// A lock on block n covers bytes n x 512 onward; it belongs to its own open, so
// closing another open of the file keeps it, and other processes meet it.
TEST_F(FileTest, LocksSurviveClosingAnotherDescriptor) {
  write_bytes(4096);
  oshandle h1 = 0, h2 = 0;
  ASSERT_EQ(rcutl_file_open(&h1, path_.c_str(), 0, 0), kst::SUCCESS);
  ASSERT_EQ(rcutl_file_open(&h2, path_.c_str(), 0, 0), kst::SUCCESS);
  ASSERT_EQ(rcutl_file_lock(h1, 1, 1), kst::SUCCESS);  // bytes 512-1023
  EXPECT_EQ(rcutl_file_lock_nowait(h2, 1, 1), kst::LOCKREFUSED);  // another open, same process
  rcutl_file_close(h2);
  const std::string path = path_;
  Child other([&](int in, int out) {
    oshandle h = 0;
    if (rcutl_file_open(&h, path.c_str(), 0, 0) != kst::SUCCESS) _exit(2);
    unsigned char buf[512];
    const bool ok = rcutl_file_lock_nowait(h, 1, 1) == kst::LOCKREFUSED &&
                    rcutl_file_lock_nowait(h, 0, 1) == kst::SUCCESS &&   // bytes 0-511 are free
                    rcutl_file_read(h, buf, 2, 1) == kst::LOCKREFUSED &&  // data block 2 = bytes 512-1023
                    rcutl_file_write(h, buf, 2, 1) == kst::LOCKREFUSED &&
                    rcutl_file_read(h, buf, 1, 1) == kst::SUCCESS;
    child_send(out, ok ? 'y' : 'n');
    child_receive(in);  // the parent unlocked
    child_send(out, rcutl_file_lock_nowait(h, 1, 1) == kst::SUCCESS ? 'y' : 'n');
    child_receive(in);
  });
  EXPECT_EQ(other.receive(), 'y');
  EXPECT_EQ(rcutl_file_unlock(h1, 1, 1), kst::SUCCESS);
  other.send('u');
  EXPECT_EQ(other.receive(), 'y');
  other.send('x');
  EXPECT_EQ(other.wait_exit(), 0);
  rcutl_file_close(h1);
}

TEST_F(FileTest, DeadHoldersLockIsReleased) {
  write_bytes(4096);
  const std::string path = path_;
  Child holder([&](int, int out) {
    oshandle h = 0;
    if (rcutl_file_open(&h, path.c_str(), 0, 0) != kst::SUCCESS) _exit(2);
    child_send(out, rcutl_file_lock(h, 3, 2) == kst::SUCCESS ? 'l' : 'n');
    for (;;) pause();
  });
  ASSERT_EQ(holder.receive(), 'l');
  oshandle h = 0;
  ASSERT_EQ(rcutl_file_open(&h, path_.c_str(), 0, 0), kst::SUCCESS);
  EXPECT_EQ(rcutl_file_lock_nowait(h, 4, 1), kst::LOCKREFUSED);
  holder.kill_and_reap();
  EXPECT_EQ(rcutl_file_lock_nowait(h, 4, 1), kst::SUCCESS);
  EXPECT_EQ(rcutl_file_unlock(h, 4, 1), kst::SUCCESS);
  rcutl_file_close(h);
}

TEST_F(FileTest, FaultInjectionFailsTheNthCall) {
  write_bytes(1024);
  oshandle h = 0;
  ASSERT_EQ(rcutl_file_open(&h, path_.c_str(), 0, 0), kst::SUCCESS);
  unsigned char buf[512];
  platform::file_fault_fail_nth(2);  // the lock test passes, the read fails
  EXPECT_EQ(rcutl_file_read(h, buf, 1, 1), kst::RDFAIL);
  EXPECT_EQ(platform::file_fault_calls(), 2u);
  EXPECT_EQ(rcutl_file_read(h, buf, 1, 1), kst::SUCCESS);  // one call only
  platform::file_fault_fail_nth(0);
  rcutl_file_close(h);
}

TEST_F(FileTest, DirectorySearchReturnsPrefixedNames) {
  write_bytes(10);
  oshandle s = 0;
  ASSERT_EQ(rcutl_find_start(&s, (dir_ + "/*.kdx").c_str()), kst::SUCCESS);
  char name[261];
  ASSERT_EQ(rcutl_find_first(s, name), 1);
  EXPECT_EQ(std::string(name), path_);
  EXPECT_EQ(rcutl_find_next(s, name), 0);
  rcutl_find_end(s);
  EXPECT_EQ(rcutl_find_next(s, name), 0);  // stale handle
}

}  // namespace
}  // namespace tv::common
