// Network messages of the record-file services: the byte layout of a lock
// command's message, two messages in one segment and one in pieces, the bad
// inputs a peer may send (each dropped or ending the framing), seeded random
// frames, and the shared-key proof.
#include "kdx/service_wire.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

namespace tv::kdx {
namespace {

KDXX_COMM_BUF_DEF lock_buffer() {
  KDXX_COMM_BUF_DEF b{};
  b.bufsize = kKdxxLockBufsize;
  b.comm_version = kKdxxCommVersion;
  b.cmdtype = KDXX_CMD_LOCK;
  b.netcmdtype = KDXX_NET_REQUEST;
  b.this_struct = 0x1122334455667788ull;
  kdxx_lock_body(&b)->cmd = 4;
  kdxx_lock_body(&b)->recptr = kdxrecptr_def{77, 1, 2};
  return b;
}

std::vector<uint8_t> message(const KDXX_COMM_BUF_DEF& b, int32_t seq, uint64_t ts) {
  std::vector<uint8_t> m(4096);
  m.resize(inet_build_message(&b, seq, ts, m.data(), m.size()));
  return m;
}

InetReader::Result feed(InetReader& r, const std::vector<uint8_t>& bytes, KDXX_COMM_BUF_DEF* out) {
  std::memcpy(r.space(), bytes.data(), bytes.size());
  r.received(bytes.size());
  const char* why = nullptr;
  return r.next(out, &why);
}

TEST(ServiceWire, LockCommandIsA160ByteMessageWithItsTimestampRepeated) {
  KDXX_COMM_BUF_DEF b = lock_buffer();
  std::vector<uint8_t> m = message(b, 5, 0x0102030405060708ull);
  ASSERT_EQ(m.size(), 160u);
  EXPECT_EQ(std::memcmp(m.data() + 16, "1001", 4), 0);
  EXPECT_EQ(m[20], 160);
  EXPECT_EQ(m[24], 5);
  EXPECT_EQ(std::memcmp(m.data() + 152, m.data() + 32, 8), 0);
  EXPECT_EQ(std::memcmp(m.data() + 40, &b, 112), 0);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(m[size_t(i)], 0) << i;
  b.bufsize = 4000;
  uint8_t big[4096];
  EXPECT_EQ(inet_build_message(&b, 1, 1, big, sizeof big), 0u);
}

TEST(ServiceWire, TwoMessagesInOneSegmentAndOneInPieces) {
  KDXX_COMM_BUF_DEF b = lock_buffer();
  std::vector<uint8_t> two = message(b, 1, 11);
  kdxx_lock_body(&b)->cmd = 6;
  std::vector<uint8_t> second = message(b, 2, 12);
  two.insert(two.end(), second.begin(), second.end());
  InetReader r;
  KDXX_COMM_BUF_DEF out;
  const char* why;
  ASSERT_EQ(feed(r, two, &out), InetReader::Result::kMessage);
  EXPECT_EQ(kdxx_lock_body(&out)->cmd, 4);
  ASSERT_EQ(r.next(&out, &why), InetReader::Result::kMessage);
  EXPECT_EQ(kdxx_lock_body(&out)->cmd, 6);
  EXPECT_EQ(r.next(&out, &why), InetReader::Result::kNeedMore);
  // Byte by byte: nothing until the last byte.
  for (size_t i = 0; i < second.size(); ++i) {
    *r.space() = second[i];
    r.received(1);
    ASSERT_EQ(r.next(&out, &why), i + 1 == second.size() ? InetReader::Result::kMessage : InetReader::Result::kNeedMore);
  }
  EXPECT_EQ(r.received_ok, 3u);
}

TEST(ServiceWire, BadInputIsDroppedOrEndsTheFraming) {
  struct Case {
    const char* what;
    void (*spoil)(std::vector<uint8_t>&);
    InetReader::Result result;
  };
  static const Case cases[] = {
      {"iosize 0", [](std::vector<uint8_t>& m) { std::memset(m.data() + 20, 0, 4); }, InetReader::Result::kFramingLost},
      {"iosize 47", [](std::vector<uint8_t>& m) { m[20] = 47; }, InetReader::Result::kFramingLost},
      {"iosize 4145", [](std::vector<uint8_t>& m) { int32_t v = 4145; std::memcpy(m.data() + 20, &v, 4); },
       InetReader::Result::kFramingLost},
      {"iosize 2^31", [](std::vector<uint8_t>& m) { uint32_t v = 0x80000000u; std::memcpy(m.data() + 20, &v, 4); },
       InetReader::Result::kFramingLost},
      {"protocol 1002", [](std::vector<uint8_t>& m) { m[19] = '2'; }, InetReader::Result::kInvalid},
      {"wrong trailer", [](std::vector<uint8_t>& m) { m[m.size() - 1] ^= 1; }, InetReader::Result::kInvalid},
      {"timestamp 0", [](std::vector<uint8_t>& m) {
         std::memset(m.data() + 32, 0, 8);
         std::memset(m.data() + m.size() - 8, 0, 8);
       }, InetReader::Result::kInvalid},
      {"bufsize not iosize - 48", [](std::vector<uint8_t>& m) { m[40 + 48] = 111; }, InetReader::Result::kInvalid},
      {"bufsize of another command type", [](std::vector<uint8_t>& m) { m[40 + 68] = KDXX_CMD_OPEN; },
       InetReader::Result::kInvalid},
      {"unknown command type", [](std::vector<uint8_t>& m) { m[40 + 68] = 9; }, InetReader::Result::kInvalid},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    std::vector<uint8_t> m = message(lock_buffer(), 1, 99);
    k.spoil(m);
    InetReader r;
    KDXX_COMM_BUF_DEF out;
    ASSERT_EQ(feed(r, m, &out), k.result);
    if (k.result == InetReader::Result::kInvalid) {
      EXPECT_EQ(r.invalid, 1u);
      // The connection stays: the next good message is read.
      ASSERT_EQ(feed(r, message(lock_buffer(), 2, 100), &out), InetReader::Result::kMessage);
    }
  }
}

TEST(ServiceWire, PayloadChecksOfFileCommandsAndNotices) {
  KDXX_COMM_BUF_DEF f{};
  f.bufsize = kKdxxFileBufsize;
  f.cmdtype = KDXX_CMD_OPEN;
  EXPECT_EQ(inet_payload_problem(&f, 48 + 457), nullptr);
  std::memset(kdxx_file_body(&f)->filename, 'x', 256);
  EXPECT_NE(inet_payload_problem(&f, 48 + 457), nullptr);
  KDXX_COMM_BUF_DEF n{};
  n.bufsize = kKdxxNoticeBufsize;
  n.cmdtype = KDXX_CMD_NOTICE;
  kdxx_notice_body(&n)->count = 119;
  EXPECT_EQ(inet_payload_problem(&n, 2096), nullptr);
  kdxx_notice_body(&n)->count = 120;
  EXPECT_NE(inet_payload_problem(&n, 2096), nullptr);
  kdxx_notice_body(&n)->count = -1;
  EXPECT_NE(inet_payload_problem(&n, 2096), nullptr);
}

TEST(ServiceWire, SeededRandomFramesNeverBreakTheReader) {
  const char* env = std::getenv("TV_TEST_SEED");
  const uint32_t seed = env ? uint32_t(std::strtoul(env, nullptr, 10)) : std::random_device{}();
  std::printf("seed %u (replay with TV_TEST_SEED=%u)\n", seed, seed);
  std::mt19937 rng(seed);
  InetReader r;
  KDXX_COMM_BUF_DEF out;
  const char* why;
  int lost = 0;
  for (int i = 0; i < 100000; ++i) {
    std::vector<uint8_t> m = message(lock_buffer(), i, uint64_t(i) + 1);
    // Spoil a random byte of most frames; keep the length field sane in half.
    if (rng() % 4 != 0) m[rng() % m.size()] = uint8_t(rng());
    if (rng() % 2) {
      int32_t n = int32_t(m.size());
      std::memcpy(m.data() + 20, &n, 4);
    }
    std::memcpy(r.space(), m.data(), m.size());
    r.received(m.size());
    for (;;) {
      InetReader::Result res = r.next(&out, &why);
      if (res == InetReader::Result::kNeedMore) break;
      if (res == InetReader::Result::kFramingLost) {
        ++lost;
        r = InetReader{};  // the connection would end; a fresh one starts clean
        break;
      }
      if (res == InetReader::Result::kMessage) {
        ASSERT_EQ(out.bufsize, kKdxxLockBufsize);
      }
    }
    if (r.room() < 200) r = InetReader{};
  }
  EXPECT_GT(r.invalid + r.received_ok + uint32_t(lost), 0u);
}

TEST(ServiceWire, ProofNeedsTheKeyAndTheSide) {
  uint8_t a[16], b[16];
  for (int i = 0; i < 16; ++i) {
    a[i] = uint8_t(i);
    b[i] = uint8_t(100 + i);
  }
  uint8_t p1[32], p2[32], p3[32], p4[32];
  ASSERT_TRUE(inet_proof("secret", true, a, b, p1));
  ASSERT_TRUE(inet_proof("secret", true, a, b, p2));
  EXPECT_TRUE(inet_proof_equal(p1, p2));
  ASSERT_TRUE(inet_proof("Secret", true, a, b, p3));
  EXPECT_FALSE(inet_proof_equal(p1, p3));
  ASSERT_TRUE(inet_proof("secret", false, a, b, p4));  // a reflected answer does not pass
  EXPECT_FALSE(inet_proof_equal(p1, p4));
  EXPECT_FALSE(inet_proof("", true, a, b, p1));
}

}  // namespace
}  // namespace tv::kdx
