// Dumps of the service's records: columns of a dump at indentation 0, the
// 39-blank limit, a notice dumping only its header, and whole lines from two
// printing threads.
#include "kdx/service_dump.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace tv::kdx {
namespace {

std::string capture(void (*fn)(FILE*)) {
  FILE* f = std::tmpfile();
  fn(f);
  std::fflush(f);
  std::rewind(f);
  std::string out;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
  std::fclose(f);
  return out;
}

std::vector<std::string> lines(const std::string& s) {
  std::vector<std::string> v;
  std::istringstream in(s);
  for (std::string l; std::getline(in, l);) v.push_back(l);
  return v;
}

TEST(ServiceDump, LockCommandAtIndentationZero) {
  const std::string out = capture([](FILE* f) {
    static KDXX_COMM_BUF_DEF b{};
    b.cmdtype = KDXX_CMD_LOCK;
    b.bufsize = 112;
    b.comm_version = kKdxxCommVersion;
    b.this_struct = 0xABCDEF;
    kdxx_lock_body(&b)->cmd = 4;
    kdxx_lock_body(&b)->lockstate = 2;
    kdxx_lock_body(&b)->recptr.blkptr = 77;
    kdxx_dump_command(f, 0, &b);
  });
  const std::vector<std::string> l = lines(out);
  ASSERT_EQ(l.size(), 19u);
  EXPECT_EQ(l[0].rfind("KDXX_COMM_BUF_DEF (", 0), 0u);
  EXPECT_EQ(l[0].size(), std::strlen("KDXX_COMM_BUF_DEF (") + 16 + 2);
  EXPECT_EQ(l[1].rfind("   RCRELQUEENT_DEF (", 0), 0u);
  EXPECT_EQ(l[2], "      next:            0000000000000000   prev:            0000000000000000");
  EXPECT_EQ(l[3].rfind("   OSRUNID_DEF (", 0), 0u);
  EXPECT_EQ(l[6], "   this_struct:    0000000000ABCDEF   bufsize:             112");
  EXPECT_EQ(l[7], "   comm version:   01000000   cmdseqnum:             0");
  EXPECT_EQ(l[9], "   cmdtype:               3   netcmdtype:            0");
  EXPECT_EQ(l[10].rfind("   KDXX_CMD_LOCK_DEF (", 0), 0u);
  EXPECT_EQ(l[11], "      cmd:                4   lockstate:   0000000000000002");
  EXPECT_EQ(l[14], "         blkptr:               77");
}

TEST(ServiceDump, NoticeDumpsItsHeaderOnlyAndIndentationStopsAt39) {
  const std::string out = capture([](FILE* f) {
    static KDXX_COMM_BUF_DEF b{};
    b.cmdtype = KDXX_CMD_NOTICE;
    kdxx_dump_command(f, 50, &b);
  });
  const std::vector<std::string> l = lines(out);
  ASSERT_EQ(l.size(), 10u);
  EXPECT_EQ(l[0].find_first_not_of(' '), 39u);
  EXPECT_EQ(l[6].find_first_not_of(' '), 39u);
}

TEST(ServiceDump, MessageHeaderAndTrailer) {
  const std::string out = capture([](FILE* f) {
    static KDXX_COMM_BUF_DEF b{};
    b.cmdtype = KDXX_CMD_LOCK;
    b.bufsize = 112;
    static uint8_t m[200];
    (void)inet_build_message(&b, 9, 0x1A2B, m, sizeof m);
    kdxx_dump_inetiobuf(f, 0, m);
  });
  EXPECT_NE(out.find("   protocol:            1001   iosize:                   160\n"), std::string::npos);
  EXPECT_NE(out.find("   sequence:                   9   reserved1:           00000000\n"), std::string::npos);
  EXPECT_NE(out.find("   timestamp:   0000000000001A2B\n"), std::string::npos);
  EXPECT_NE(out.find("   timestamp2:  0000000000001A2B\n"), std::string::npos);
}

TEST(ServiceDump, TwoThreadsPrintWholeLines) {
  const std::string out = capture([](FILE* f) {
    auto body = [f](char c) {
      std::string line(60, c);
      for (int i = 0; i < 500; ++i) kdxx_fprint(f, "%s\n", line.c_str());
    };
    std::thread a(body, 'a'), b(body, 'b');
    a.join();
    b.join();
  });
  const std::vector<std::string> l = lines(out);
  ASSERT_EQ(l.size(), 1000u);
  for (const std::string& x : l) EXPECT_TRUE(x == std::string(60, 'a') || x == std::string(60, 'b'));
}

}  // namespace
}  // namespace tv::kdx
