// Replacing a file's contents: the new bytes arrive whole; a failure at any
// write or sync, or a kill -9 at any moment, leaves the old file whole and
// no stray file beside it.
#include "platform/file_replace.h"

#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "platform/file_fault.h"

namespace tv::platform {
namespace {

std::string folder_for(const char* what) {
  std::string dir = ::testing::TempDir() + "file_replace_" + what + "_" + std::to_string(::getpid());
  ::mkdir(dir.c_str(), 0700);
  return dir;
}

std::string read_all(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

int entries(const std::string& dir) {
  int n = 0;
  DIR* d = ::opendir(dir.c_str());
  while (dirent* e = ::readdir(d))
    if (e->d_name[0] != '.') ++n;
  ::closedir(d);
  return n;
}

TEST(FileReplace, WritesNewAndReplacesOld) {
  const std::string dir = folder_for("basic");
  const std::string path = dir + "/f.txt";
  ASSERT_EQ(file_replace_contents(path.c_str(), "one", 3), 0);
  EXPECT_EQ(read_all(path), "one");
  ::chmod(path.c_str(), 0640);
  ASSERT_EQ(file_replace_contents(path.c_str(), "second", 6), 0);
  EXPECT_EQ(read_all(path), "second");
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);  // the old file's permissions are kept
  EXPECT_EQ(entries(dir), 1);
  EXPECT_TRUE(file_same(path.c_str(), (dir + "/./f.txt").c_str()));
  EXPECT_FALSE(file_same(path.c_str(), (dir + "/none").c_str()));
  EXPECT_NE(file_replace_contents(dir.c_str(), "x", 1), 0);  // a folder is never replaced
}

TEST(FileReplace, AFailedWriteOrSyncLeavesTheOldFile) {
  const std::string dir = folder_for("fault");
  const std::string path = dir + "/f.txt";
  const std::string old(100000, 'o');
  const std::string fresh(300000, 'n');  // five blocks of 64 KiB, then the sync
  ASSERT_EQ(file_replace_contents(path.c_str(), old.data(), old.size()), 0);
  for (uint64_t n = 1;; ++n) {
    SCOPED_TRACE(n);
    file_fault_fail_nth_write(n);
    const int rc = file_replace_contents(path.c_str(), fresh.data(), fresh.size());
    const uint64_t calls = file_fault_write_calls();
    file_fault_fail_nth_write(0);
    if (rc == 0) {
      EXPECT_LT(calls, n);
      EXPECT_EQ(read_all(path), fresh);
      break;
    }
    EXPECT_EQ(rc, EIO);
    EXPECT_EQ(read_all(path), old);
    EXPECT_EQ(entries(dir), 1);  // the fresh file beside it is gone
    ASSERT_LT(n, 50u);
  }
}

TEST(FileReplace, KillAtAnyMomentLeavesOldOrNewWhole) {
  const std::string dir = folder_for("kill");
  const std::string path = dir + "/f.txt";
  const std::string old(2000000, 'o');
  const std::string fresh(2000000, 'n');
  ASSERT_EQ(file_replace_contents(path.c_str(), old.data(), old.size()), 0);
  for (int delay_us : {0, 200, 1000, 3000, 10000, 30000}) {
    SCOPED_TRACE(delay_us);
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::close(ready[0]);
      (void)!::write(ready[1], "r", 1);
      for (;;) (void)file_replace_contents(path.c_str(), fresh.data(), fresh.size());
    }
    ::close(ready[1]);
    char c;
    ASSERT_EQ(::read(ready[0], &c, 1), 1);
    ::close(ready[0]);
    ::usleep(static_cast<useconds_t>(delay_us));
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    const std::string now = read_all(path);
    EXPECT_TRUE(now == old || now == fresh) << now.size();
  }
}

}  // namespace
}  // namespace tv::platform
