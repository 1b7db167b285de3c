// The request parser and the path normalisation: the request line, headers,
// bodies by length and by chunks, and the limits that refuse a request before
// memory is taken for it.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "webserver/webserver.h"

namespace tv::webserver {
namespace {

struct Parsed {
  int status;
  int code;
  Request request;
  size_t consumed;
};

Parsed parse(const std::string& text, Limits limits = {}) {
  RequestParser p(limits);
  Parsed r{};
  r.status = p.parse(text.data(), text.size(), &r.request, &r.consumed, &r.code);
  return r;
}

TEST(NormalisePath, FoldsDotsDecodesOnceAndNeverLeavesTheRoot) {
  struct Case {
    const char* raw;
    const char* out;  // null: refused
  } cases[] = {
      {"/a/./b/../c", "/a/c"},        {"/../x", "/x"},          {"/a/../../../etc/passwd", "/etc/passwd"},
      {"/%2e%2e/%2E%2E/x", "/x"},     {"/a%20b", "/a b"},       {"/%252e%252e/x", "/%2e%2e/x"},  // decoded once
      {"/dir/", "/dir/"},             {"/dir/.", "/dir/"},      {"//a//b", "/a/b"},
      {"/", "/"},                     {"/a%00b", nullptr},      {"/a%zz", nullptr},
      {"/a%2", nullptr},              {"a/b", nullptr},         {"", nullptr},
  };
  for (const auto& c : cases) {
    std::string out;
    bool ok = normalise_path(c.raw, &out);
    if (!c.out) {
      EXPECT_FALSE(ok) << c.raw;
    } else {
      EXPECT_TRUE(ok) << c.raw;
      EXPECT_EQ(out, c.out) << c.raw;
    }
  }
}

TEST(RequestParser, RequestLineAndHeaders) {
  Parsed p = parse("get /a/./b?x=1#frag HTTP/1.0\r\nHost: example:81\r\nX-Long: one\r\n  two\r\n"
                   "Connection: keep-alive\r\n\r\nextra");
  ASSERT_EQ(p.status, 1);
  EXPECT_EQ(p.request.method, kGet);
  EXPECT_EQ(p.request.method_text, "GET");
  EXPECT_EQ(p.request.version, "HTTP/1.0");
  EXPECT_EQ(p.request.path, "/a/b");
  EXPECT_EQ(p.request.query, "x=1");
  EXPECT_EQ(p.request.host, "example:81");
  ASSERT_NE(p.request.header("x-long"), nullptr);
  EXPECT_EQ(*p.request.header("x-long"), "one two");  // a continuation line joins the header before
  EXPECT_TRUE(p.request.keep_alive);
  EXPECT_EQ(p.consumed, p.request.head_length);  // "extra" is the next request's
  // Two words keep HTTP/1.1, which keeps the connection unless told otherwise.
  Parsed two = parse("HEAD /\r\n\r\n");
  ASSERT_EQ(two.status, 1);
  EXPECT_EQ(two.request.version, "HTTP/1.1");
  EXPECT_TRUE(two.request.keep_alive);
  EXPECT_FALSE(parse("GET / HTTP/1.1\r\nConnection: close\r\n\r\n").request.keep_alive);
}

TEST(RequestParser, RefusesMalformedRequestsWithTheirCodes) {
  struct Case {
    std::string text;
    int code;
  } cases[] = {
      {"GET / HTTP/1.2\r\n\r\n", 505},
      {"GET / HTTP/2.0\r\n\r\n", 505},
      {"TRACE / HTTP/1.1\r\n\r\n", 501},
      {"ABCDEFGHIJKLMNOP / HTTP/1.1\r\n\r\n", 400},
      {"GET\r\n\r\n", 400},
      {"GET http://x/ HTTP/1.1\r\n\r\n", 400},
      {"GET /a%00 HTTP/1.1\r\n\r\n", 400},
      {"POST / HTTP/1.1\r\n\r\n", 411},
      {"POST / HTTP/1.1\r\nContent-Length: -1\r\n\r\n", 400},
      {"POST / HTTP/1.1\r\nContent-Length: 12x\r\n\r\n", 400},
      {"POST / HTTP/1.1\r\nContent-Length: 999999999999\r\n\r\n", 413},
      {"POST / HTTP/1.1\r\nContent-Length: 3\r\nContent-Length: 4\r\n\r\n", 400},
      {"POST / HTTP/1.1\r\nContent-Length: 3\r\nTransfer-Encoding: chunked\r\n\r\n", 400},
      {"POST / HTTP/1.1\r\nTransfer-Encoding: gzip\r\n\r\n", 501},
      {"GET / HTTP/1.1\r\nHost: a\r\nHost: b\r\n\r\n", 400},
      {"GET / HTTP/1.1\r\nNo colon here\r\n\r\n", 400},
      {"GET / HTTP/1.1\r\n continued first\r\n\r\n", 400},
      {"GET / HTTP/1.1\r\nBad Name: x\r\n\r\n", 400},
  };
  for (const auto& c : cases) {
    Parsed p = parse(c.text);
    EXPECT_NE(p.status, 1) << c.text;
    EXPECT_NE(p.status, -1) << c.text;
    EXPECT_EQ(p.code, c.code) << c.text;
  }
}

TEST(RequestParser, LimitsAreCheckedBeforeTheWholeRequestArrives) {
  Limits l;
  l.max_line = 64;
  l.max_head = 256;
  l.max_headers = 3;
  l.max_body = 10;
  // A request line longer than the limit, still without its line end: 414 now.
  EXPECT_EQ(parse("GET /" + std::string(100, 'a'), l).code, 414);
  // Headers past the limit, the block not yet ended: 400 now.
  EXPECT_EQ(parse("GET / HTTP/1.1\r\nX: " + std::string(300, 'b'), l).code, 400);
  EXPECT_EQ(parse("GET / HTTP/1.1\r\nA: 1\r\nB: 2\r\nC: 3\r\nD: 4\r\n\r\n", l).code, 400);
  EXPECT_EQ(parse("POST / HTTP/1.1\r\nContent-Length: 11\r\n\r\n", l).code, 413);
  // Within the limits an incomplete request asks for more.
  EXPECT_EQ(parse("GET / HTTP/1.1\r\nHost: x\r\n", l).status, -1);
  EXPECT_EQ(parse("POST / HTTP/1.1\r\nContent-Length: 5\r\n\r\nabc", l).status, -1);
}

TEST(RequestParser, ChunkedBodiesAcrossFeeds) {
  const std::string text =
      "POST /p HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n5;ext=1\r\nhello\r\nA\r\n, world!!!\r\n0\r\nT: x\r\n\r\nNEXT";
  // Fed byte by byte the parser keeps its place and gives the same request.
  RequestParser p{Limits{}};
  Request r;
  size_t consumed = 0;
  int code = 0, st = -1;
  for (size_t n = 1; n <= text.size() && st == -1; ++n) st = p.parse(text.data(), n, &r, &consumed, &code);
  ASSERT_EQ(st, 1);
  EXPECT_EQ(r.body, "hello, world!!!");
  EXPECT_EQ(text.substr(consumed), "NEXT");

  Limits small;
  small.max_body = 8;
  struct Case {
    std::string chunks;
    int code;
  } bad[] = {{"zz\r\nab\r\n0\r\n\r\n", 400},
             {"2\r\nabc\r\n0\r\n\r\n", 400},
             {"9\r\n123456789\r\n0\r\n\r\n", 413},
             {"ffffffffffffffffff\r\n", 400},
             // A size line over 64 bytes, complete: refused as it is while incomplete.
             {"1;" + std::string(100, 'e') + "\r\na\r\n0\r\n\r\n", 400},
             {"1\r\na\r\n0\r\nT: " + std::string(9000, 't') + "\r\n\r\n", 400}};
  for (const auto& c : bad) {
    Parsed b = parse("POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n" + c.chunks, small);
    EXPECT_EQ(b.code, c.code) << c.chunks;
  }
}

// The parser as the server uses it: a whole request is answered again by a
// later call (a worker handed the connection finds the same request, not a
// second one read on from its end), and bodies are held once.
TEST(RequestParser, AWholeRequestStaysTheAnswerUntilReset) {
  const std::string first = "POST /p HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n";
  const std::string text = first + "GET /next HTTP/1.1\r\nHost: h\r\n\r\n";
  RequestParser p{Limits{}};
  Request r;
  size_t consumed = 0;
  int code = 0;
  ASSERT_EQ(p.parse(text.data(), first.size(), &r, &consumed, &code), 1);
  ASSERT_EQ(p.parse(text.data(), text.size(), &r, &consumed, &code), 1);
  EXPECT_EQ(consumed, first.size());
  EXPECT_EQ(r.path, "/p");
  p.reset();
  std::string rest = text.substr(consumed);
  ASSERT_EQ(p.parse(rest.data(), rest.size(), &r, &consumed, &code), 1);
  EXPECT_EQ(r.path, "/next");
}

TEST(RequestParser, ABufferedBodyIsHeldOnce) {
  const std::string body(300000, 'b');
  const std::string head = "POST /p HTTP/1.1\r\nContent-Length: 300000\r\n\r\n";
  {
    // By length: the body leaves the buffer without a copy.
    std::string buffer = head + body + "GET /";
    buffer.reserve(buffer.size() + 10);
    const char* storage = buffer.data();
    RequestParser p{Limits{}};
    Request r;
    size_t consumed = 0;
    int code = 0;
    ASSERT_EQ(p.parse_buffer(&buffer, &r, &consumed, &code), 1);
    EXPECT_EQ(r.body, body);
    EXPECT_EQ(r.body.data(), storage);
    EXPECT_EQ(buffer, head + "GET /");
    EXPECT_EQ(consumed, head.size());
  }
  {
    // Chunked and fed in pieces: the raw chunks leave the buffer as they are decoded.
    std::string chunks;
    for (size_t i = 0; i < body.size(); i += 1000) chunks += "3e8\r\n" + body.substr(i, 1000) + "\r\n";
    const std::string text = "POST /p HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n" + chunks + "0\r\n\r\nNEXT";
    RequestParser p{Limits{}};
    Request r;
    std::string buffer;
    size_t consumed = 0, most = 0;
    int code = 0, st = -1;
    for (size_t at = 0; at < text.size() && st == -1; at += 7000) {
      buffer += text.substr(at, 7000);
      st = p.parse_buffer(&buffer, &r, &consumed, &code);
      most = std::max(most, buffer.size());
    }
    ASSERT_EQ(st, 1);
    EXPECT_EQ(r.body, body);
    EXPECT_LT(most, Limits{}.body_moved + 8000);
    EXPECT_EQ(buffer.substr(consumed), "NEXT");
  }
}

TEST(StatusTable, CodesTextsAndPhrases) {
  EXPECT_EQ(http_code(26), 404);
  EXPECT_STREQ(status_text(26), "Error opening file");
  EXPECT_EQ(http_code(364), 505);
  EXPECT_EQ(system_error(390), 22);
  EXPECT_STREQ(reason_phrase(414), "Request-URI Too Large");
  EXPECT_EQ(reason_phrase(299), nullptr);
}

TEST(MimeTable, ExtensionsInAnyCaseAndCompressedVariants) {
  EXPECT_STREQ(mime_lookup("/w/app.JS"), "text/javascript");
  EXPECT_STREQ(mime_lookup("/w/app.js.gz"), "text/javascript");
  EXPECT_STREQ(mime_lookup("/w/site.css.GZ"), "text/css");
  EXPECT_STREQ(mime_lookup("/w/archive.gz"), "application/gzip");
  EXPECT_STREQ(mime_lookup("/w/x.webp"), "image/webp");
  EXPECT_EQ(mime_lookup("/w/README"), nullptr);
  EXPECT_EQ(mime_lookup("/w.d/README"), nullptr);  // a dot in a folder is no extension
  EXPECT_EQ(mime_lookup("/w/x.unknownext"), nullptr);
}

}  // namespace
}  // namespace tv::webserver
