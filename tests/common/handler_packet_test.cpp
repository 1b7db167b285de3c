// The handler link's shared formats: the packet payload's checked view, the
// EVARBUF writer, and its check and reader against good and damaged buffers.
#include "common/handler_packet.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace tv::common {
namespace {

std::vector<uint8_t> sample() {
  EvarbufWriter w;
  EXPECT_TRUE(w.add(7, "", "GET", 0));
  EXPECT_TRUE(w.add_header_line("User-Agent: curl/8"));
  EXPECT_TRUE(w.add(kEvarCodeForm, "name", "a b", kEvarFlagForm));
  return w.bytes();
}

TEST(HandlerPacket, WriterLaysOutRecordsAndReaderReturnsThem) {
  std::vector<uint8_t> b = sample();
  ASSERT_EQ(tviis_get_u32(b.data()), b.size());
  EXPECT_EQ(tviis_get_u32(b.data() + 4), kEvarbufMark);
  // 16 header + (8+3+1) + (8+18+1) + (8+4+3+1) + 4 end record.
  EXPECT_EQ(b.size(), 16u + 12 + 27 + 16 + 4);
  ASSERT_EQ(evarbuf_check(b.data(), b.size(), static_cast<uint32_t>(b.size())), 1u);
  EvarbufReader rd(b.data(), b.size());
  EvarRecord r;
  ASSERT_TRUE(rd.next(&r));
  EXPECT_EQ(r.code, 7);
  EXPECT_EQ(r.name, "");
  EXPECT_EQ(r.value(), "GET");
  EXPECT_EQ(r.data.size(), 4u);  // the NUL is counted
  ASSERT_TRUE(rd.next(&r));
  EXPECT_EQ(r.code, kEvarCodeHeader);
  EXPECT_EQ(r.name, "User-Agent");  // the colon's position
  EXPECT_EQ(r.value(), ": curl/8");
  ASSERT_TRUE(rd.next(&r));
  EXPECT_EQ(r.code, kEvarCodeForm);
  EXPECT_EQ(r.flags, kEvarFlagForm);
  EXPECT_EQ(r.name, "name");
  EXPECT_EQ(r.value(), "a b");
  EXPECT_FALSE(rd.next(&r));
  EXPECT_FALSE(rd.bad());
}

TEST(HandlerPacket, HeaderLineColonNeedsABlankAfterIt) {
  struct Case {
    const char* line;
    size_t name_length;
  } cases[] = {{"Host: a:80", 4}, {"X-Url:http://x", 14}, {"NoColon", 7}, {"Empty:", 5}, {"", 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    EvarbufWriter w;
    ASSERT_TRUE(w.add_header_line(c.line));
    EvarbufReader rd(w.data(), w.size());
    EvarRecord r;
    ASSERT_TRUE(rd.next(&r));
    EXPECT_EQ(r.name.size(), c.name_length);
    EXPECT_EQ(std::string(r.name) + std::string(r.value()), c.line);
  }
}

TEST(HandlerPacket, CheckRefusesEveryDamagedBuffer) {
  const std::vector<uint8_t> good = sample();
  const uint32_t n = static_cast<uint32_t>(good.size());
  struct Case {
    const char* what;
    std::function<void(std::vector<uint8_t>&, uint32_t&, size_t&)> damage;
    Status want;
  } cases[] = {
      {"sound", [](auto&, auto&, auto&) {}, 1},
      {"announced size differs", [](auto&, uint32_t& e, auto&) { e -= 1; }, 206},
      {"size word beyond the bytes received", [](auto& b, uint32_t& e, size_t& bytes) {
         tviis_put_u32(b.data(), static_cast<uint32_t>(b.size() + 100)); e = static_cast<uint32_t>(b.size() + 100); (void)bytes; }, 206},
      {"fewer bytes received than the size", [](auto&, auto&, size_t& bytes) { bytes -= 1; }, 206},
      {"wrong mark", [](auto& b, auto&, auto&) { b[4] ^= 1; }, 206},
      {"record size negative", [](auto& b, auto&, auto&) { tviis_put_u32(b.data() + 16, 0xFFFFFFF0u); }, 206},
      {"record size below its header", [](auto& b, auto&, auto&) { tviis_put_u32(b.data() + 16, 4); }, 206},
      {"record runs past the end", [](auto& b, auto&, auto&) { tviis_put_u32(b.data() + 16, 200); }, 206},
      {"record eats the end record", [n](auto& b, auto&, auto&) { tviis_put_u32(b.data() + 16 + 12 + 27, n - 16 - 12 - 27); }, 206},
      {"name longer than the record", [](auto& b, auto&, auto&) { b[16 + 6] = 20; }, 206},
      {"no end record", [](auto& b, auto&, auto&) { tviis_put_u32(b.data() + b.size() - 4, 4); }, 206},
      {"header only", [](auto& b, uint32_t& e, size_t& bytes) { b.resize(16); tviis_put_u32(b.data(), 16); e = 16; bytes = 16; }, 206},
      {"empty list", [](auto& b, uint32_t& e, size_t& bytes) { b.resize(20); tviis_put_u32(b.data(), 20); tviis_put_u32(b.data() + 16, 0); e = 20; bytes = 20; }, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> b = good;
    uint32_t expected = n;
    size_t bytes = b.size();
    c.damage(b, expected, bytes);
    EXPECT_EQ(evarbuf_check(b.data(), bytes, expected), c.want);
    // The reader alone, over the same bytes, never leaves them and stops at the damage.
    EvarbufReader rd(b.data(), bytes);
    EvarRecord r;
    int count = 0;
    while (rd.next(&r)) {
      ASSERT_LE(r.offset + static_cast<size_t>(r.size), bytes);
      ++count;
    }
    if (c.want == 1) {
      EXPECT_FALSE(rd.bad());
    }
    EXPECT_LE(count, 3);
  }
}

TEST(HandlerPacket, PacketViewChecksItsSizeAgainstThePayload) {
  struct Case {
    uint32_t length;
    int32_t size;
    bool ok;
    uint32_t room;
  } cases[] = {{24, 0, true, 0},   {100, 76, true, 76}, {100, 77, false, 76}, {100, -1, false, 0},
               {23, 0, false, 0},  {0, 0, false, 0},    {65556, 32768, true, 32768}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.length << " " << c.size);
    std::vector<uint8_t> p(std::max<uint32_t>(c.length, 24), 0);
    TviisPacket h{0x1122334455667788ull, 1, kTviisOutput, c.size, 0};
    tviis_packet_write(p.data(), h);
    TviisPacket got{};
    const uint8_t* data = nullptr;
    uint32_t dl = 0;
    EXPECT_EQ(tviis_packet_read(p.data(), c.length, &got, &data, &dl), c.ok);
    if (c.ok) {
      EXPECT_EQ(got.cookie, h.cookie);
      EXPECT_EQ(data, p.data() + 24);
      EXPECT_EQ(dl, static_cast<uint32_t>(c.size));
    }
    EXPECT_EQ(tviis_packet_room(h, c.length), c.room);
  }
}

TEST(HandlerPacket, VariableTableByNameAndCode) {
  EXPECT_EQ(tviis_variables()[0].code, 0);
  EXPECT_EQ(tviis_variables()[kTviisVariableCount - 1].code, 602);
  for (size_t i = 1; i < kTviisVariableCount; ++i) EXPECT_LT(tviis_variables()[i - 1].code, tviis_variables()[i].code);
  EXPECT_EQ(tviis_variable_index("query_string"), 5);
  EXPECT_EQ(tviis_variable_index("QUERY_STRIN"), -1);
  EXPECT_STREQ(tviis_variable_name(240), "TVINS_WS_EVARBUF_VAL_FAIL");
  EXPECT_STREQ(tviis_variable_name(280), "TVINS_WS_ERRORS_SEND_8");
  EXPECT_STREQ(tviis_variable_name(601), "TVINS_WS_STATS_RESET");
  EXPECT_EQ(tviis_variable_name(19), nullptr);
}

}  // namespace
}  // namespace tv::common
