// The fault-free reader behind MEM and CSTRING$: readable texts, texts that
// run into an unmapped page, null and wild addresses, the length limit.
#include "platform/process_memory.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>

namespace tv::platform {
namespace {

TEST(MemoryReaders, OwnCStrings) {
  static const char text[] = "hello, memory";
  std::string out;
  ASSERT_EQ(read_own_c_string(reinterpret_cast<uintptr_t>(text), 1000, out), 0);
  EXPECT_EQ(out, "hello, memory");
  EXPECT_EQ(read_own_c_string(0, 1000, out), -1);
  EXPECT_EQ(read_own_c_string(8, 1000, out), -1);  // the zero page
  EXPECT_EQ(read_own_c_string(reinterpret_cast<uintptr_t>(text), 5, out), -2);

  // A text that runs to the end of a readable page into an unmapped one.
  const size_t page = size_t(::sysconf(_SC_PAGESIZE));
  char* p = static_cast<char*>(::mmap(nullptr, 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
  ASSERT_NE(p, MAP_FAILED);
  ASSERT_EQ(::munmap(p + page, page), 0);
  std::memset(p, 'x', page);
  EXPECT_EQ(read_own_c_string(reinterpret_cast<uintptr_t>(p + page - 10), 1000, out), -1);
  p[page - 1] = '\0';
  ASSERT_EQ(read_own_c_string(reinterpret_cast<uintptr_t>(p + page - 10), 1000, out), 0);
  EXPECT_EQ(out, std::string(9, 'x'));
  ::munmap(p, page);
}

}  // namespace
}  // namespace tv::platform
