// The handler side of the server: connection handles (generations, chunks,
// stale and unknown handles) and the form fields of a request's variable
// buffer (URL-encoded pairs and multipart parts, good and malformed).
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "webserver/handler_link.h"

namespace tv::webserver {
namespace {

TEST(ConnHandles, StaleAndUnknownHandlesAreRefused) {
  ConnHandleTable t;
  auto a = std::make_shared<ExtContext>();
  uint64_t h = t.alloc(a);
  ASSERT_NE(h, 0u);
  std::shared_ptr<ExtContext> got;
  EXPECT_EQ(t.lookup(h, &got), 1);
  EXPECT_EQ(got, a);
  EXPECT_EQ(t.lookup(0, &got), 440);
  EXPECT_EQ(t.lookup(h + 1, &got), 440);  // beyond the slots handed out
  EXPECT_EQ(t.release(h), 1);
  EXPECT_EQ(t.lookup(h, &got), 442);
  EXPECT_EQ(t.release(h), 442);
  // The slot is reused with the next generation: the old handle stays dead.
  auto b = std::make_shared<ExtContext>();
  uint64_t h2 = t.alloc(b);
  EXPECT_EQ(h2 & 0xFFFFF, h & 0xFFFFF);
  EXPECT_EQ(h2, h + 0x100000);
  EXPECT_EQ(t.lookup(h, &got), 442);
  ASSERT_EQ(t.lookup(h2, &got), 1);
  EXPECT_EQ(got, b);
  // Releasing lets go of the context.
  std::weak_ptr<ExtContext> weak = b;
  b.reset();
  got.reset();
  EXPECT_EQ(t.release(h2), 1);
  EXPECT_TRUE(weak.expired());
}

TEST(ConnHandles, GrowsOverChunksAndReusesFreedSlots) {
  ConnHandleTable t;
  std::vector<uint64_t> hs;
  for (int i = 0; i < 9000; ++i) hs.push_back(t.alloc(std::make_shared<ExtContext>()));
  EXPECT_EQ(t.slots(), 9000u);
  std::shared_ptr<ExtContext> got;
  EXPECT_EQ(t.lookup(hs[8999], &got), 1);
  for (int i = 0; i < 9000; i += 2) EXPECT_EQ(t.release(hs[static_cast<size_t>(i)]), 1);
  for (int i = 0; i < 4500; ++i) EXPECT_NE(t.alloc(std::make_shared<ExtContext>()), 0u);
  EXPECT_EQ(t.slots(), 9000u);  // every new handle took a freed slot
  for (int i = 1; i < 9000; i += 2) EXPECT_EQ(t.lookup(hs[static_cast<size_t>(i)], &got), 1);
  for (int i = 0; i < 9000; i += 2) EXPECT_EQ(t.lookup(hs[static_cast<size_t>(i)], &got), 442);
}

std::multimap<std::string, std::string> fields(const common::EvarbufWriter& w) {
  std::multimap<std::string, std::string> out;
  EXPECT_EQ(common::evarbuf_check(w.data(), w.size(), w.size()), 1u);
  common::EvarbufReader rd(w.data(), w.size());
  common::EvarRecord r;
  while (rd.next(&r)) {
    EXPECT_EQ(r.code, common::kEvarCodeForm);
    EXPECT_EQ(r.flags, common::kEvarFlagForm);
    out.emplace(std::string(r.name), std::string(r.value()));
  }
  return out;
}

TEST(FormFields, UrlEncodedPairs) {
  struct Case {
    const char* text;
    std::multimap<std::string, std::string> want;
  } cases[] = {
      {"a=1&b=2", {{"a", "1"}, {"b", "2"}}},
      {"a=1&noequals&b=2", {{"a", "1"}}},  // a pair without a name ends the list
      {"p=%2f%2F+x", {{"p", "// x"}}},
      {"e=&f=%zz%4", {{"e", ""}, {"f", "%zz%4"}}},  // bad escapes stay as they are
      {"=v&a=1", {}},
      {"k=1&k=2", {{"k", "1"}, {"k", "2"}}},
      {"n%00m=v%00w", {{std::string("n\0m", 3), std::string("v\0w", 3)}}},  // data only, NULs kept
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    common::EvarbufWriter w;
    EXPECT_EQ(form_fields_urlencoded(c.text, &w), 1);
    EXPECT_EQ(fields(w), c.want);
  }
}

TEST(FormFields, MultipartPartsAndMalformedBodies) {
  const std::string file_part =
      "--XB\r\nContent-Disposition: form-data; name=\"f\"; filename=\"a.txt\"\r\nContent-Type: text/plain\r\n\r\n"
      "line1\r\nline2\r\n\r\n--XB\r\nContent-Disposition: form-data; name=\"t\"\r\n\r\nhello\r\n\r\n--XB--\r\n";
  struct Case {
    const char* what;
    std::string body;
    int status;
    std::multimap<std::string, std::string> want;
  } cases[] = {
      {"file and text parts", "preamble\r\n" + file_part, 1,
       {{"f", "line1\r\nline2\r\n"},
        {"f.filename", "a.txt"},
        {"f.headers", "Content-Disposition: form-data; name=\"f\"; filename=\"a.txt\"\r\nContent-Type: text/plain\r\n\r\n"},
        {"f.content_type", "text/plain"},
        {"t", "hello"}}},
      {"no boundary line", "just text\r\n", 204, {}},
      {"first boundary is the last", "--XB--\r\n", 204, {}},
      {"disposition not first", "--XB\r\nContent-Type: text/plain\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\nx\r\n--XB--", 202, {}},
      {"no field name", "--XB\r\nContent-Disposition: form-data; filename=\"a\"\r\n\r\nx\r\n--XB--", 202, {}},
      {"not form-data", "--XB\r\nContent-Disposition: attachment; name=\"a\"\r\n\r\nx\r\n--XB--", 202, {}},
      {"unterminated name", "--XB\r\nContent-Disposition: form-data; name=\"a\r\n\r\nx\r\n--XB--", 202, {}},
      {"length of 16 digits", "--XB\r\nContent-Disposition: form-data; name=\"a\"\r\nContent-Length: 1234567890123456\r\n\r\nx\r\n--XB--", 202, {}},
      {"length beyond the data", "--XB\r\nContent-Disposition: form-data; name=\"a\"\r\nContent-Length: 50\r\n\r\nxyz\r\n--XB--", 202, {}},
      {"length cuts the data", "--XB\r\nContent-Disposition: form-data; name=\"a\"\r\nContent-Length: 2\r\n\r\nxyz\r\n--XB--", 1, {{"a", "xy"}}},
      {"part without its closing boundary", "--XB\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\nxyz", 202, {}},
      {"headers never end", "--XB\r\nContent-Disposition: form-data; name=\"a\"", 202, {}},
      {"forbidden header", "--XB\r\nContent-Disposition: form-data; name=\"a\"\r\nContent-Unknown-Header-For-My-Sake: 1\r\n\r\nx\r\n--XB--", 202, {}},
      {"fields before a bad part stay", "--XB\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\n1\r\n--XB\r\nContent-Disposition: form-data\r\n\r\n2\r\n--XB--", 202, {{"a", "1"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    common::EvarbufWriter w;
    EXPECT_EQ(form_fields_multipart(c.body, "XB", &w), c.status);
    EXPECT_EQ(fields(w), c.want);
  }
}

}  // namespace
}  // namespace tv::webserver
