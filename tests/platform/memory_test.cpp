// Private-byte counts must follow what the process touches, in the process
// that asks: the statm file is kept open and read again, so a stale text or a
// descriptor inherited across fork would give a wrong count.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <vector>

#include "platform/memory.h"

namespace tv::platform {
namespace {

constexpr size_t kTouched = 64 << 20;

TEST(PrivateBytes, FollowsTouchedMemory) {
  const int64_t before = process_private_bytes();
  ASSERT_GT(before, 0);
  std::vector<char> ballast(kTouched, 1);
  EXPECT_GE(process_private_bytes(), before + int64_t(kTouched) / 2);
  ballast.clear();
  ballast.shrink_to_fit();
}

TEST(PrivateBytes, ForkedChildCountsItself) {
  const int64_t parent = process_private_bytes();  // opens this thread's file first
  ASSERT_GT(parent, 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The child's own pages: fresh ones touched here, not the parent's count.
    char* block = static_cast<char*>(vm_commit(kTouched, nullptr));
    if (block == nullptr) _exit(2);
    std::memset(block, 1, kTouched);
    const int64_t own = process_private_bytes();
    _exit(own >= int64_t(kTouched) / 2 && own != parent ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace tv::platform
