// The handler side of the server: connection handles (generations, chunks,
// stale and unknown handles) and the form fields of a request's variable
// buffer (URL-encoded pairs and multipart parts, good and malformed), as
// the request's records carry them.
#include <gtest/gtest.h>

#include <cstring>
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
        {"f.headers", "Content-Disposition: form-data; name=\"f\"; filename=\"a.txt\"\r\nContent-Type: text/plain\r\n"},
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

namespace tv::webserver {
namespace {

// A request on a connection that exists only in memory.
struct VarFixture {
  HttpMain main;
  HttpListener listener;
  HttpConnection conn;
  Request req;
  std::shared_ptr<ExtContext> ctx;
  VarFixture() {
    listener.config.port = 8080;
    listener.config.flags = 0;
    listener.stats.start_ms = now_ms();
    listener.stats.requests = 7;
    conn.main = &main;
    conn.listener = &listener;
    conn.client = "10.1.2.3";
    conn.client_port = 5555;
    req.method_text = "POST";
    req.query = "a=1";
    req.headers = {{"User-Agent", "curl/8", 1}, {"X-Long", std::string(300, 'v'), 1}, {"Content-Type", "text/plain", 1}};
    req.content_length = 3;
    req.body = "abc";
    EXPECT_EQ(webserver_make_extension_block(&conn, req, "/~", "/APP/x", &ctx), 1);
  }
  ~VarFixture() { (void)connection_handles().release(ctx->ecb.conn_handle); }
};

TEST(ServerVariables, ByNameThroughTheBlock) {
  VarFixture f;
  struct Case {
    const char* name;
    bool ok;
    const char* value;  // null: only the result is checked
    int error_status;   // the status whose system error is set on failure
  } cases[] = {
      {"REQUEST_METHOD", true, "POST", 0},
      {"request_method", true, "POST", 0},
      {"QUERY_STRING", true, "a=1", 0},
      {"PATH_INFO", true, "/APP/x", 0},
      {"SCRIPT_NAME", true, "/~", 0},
      {"REMOTE_ADDR", true, "10.1.2.3", 0},
      {"REMOTE_PORT", true, "5555", 0},
      {"SERVER_PORT", true, "8080", 0},
      {"SERVER_PORT_SECURE", true, "0", 0},
      {"CONTENT_LENGTH", true, "3", 0},
      {"CONTENT_TYPE", true, "text/plain", 0},
      {"GATEWAY_INTERFACE", true, "CGI/1.1", 0},
      {"HTTP_USER_AGENT", true, "curl/8", 0},
      {"HEADER_user-agent", true, "curl/8", 0},
      {"HTTP_X_MISSING", false, nullptr, 370},
      {"HEADER_X-Missing", false, nullptr, 448},
      {"ALL_RAW", true, nullptr, 0},
      {"NOT_A_VARIABLE", true, "", 0},  // outside the table: empty
      {"CERT_ISSUER", false, nullptr, 384},
      {"TVINS_WS_VERSION", true, "V11.024", 0},
      {"TVINS_WS_REQ_TOT", true, "7", 0},
      {"TVIIS_HANDLER_CONNECTION_CHK", false, nullptr, 380},  // no socket: not connected
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    char buf[1024];
    uint32_t len = sizeof buf;
    bool ok = http_ext_get_var(f.ctx->ecb.conn_handle, c.name, -1, buf, &len);
    EXPECT_EQ(ok, c.ok);
    if (ok && c.value) {
      EXPECT_STREQ(buf, c.value);
      EXPECT_EQ(len, strlen(c.value) + 1);
    }
    if (!ok) {
      EXPECT_EQ(ext_last_error(), system_error(c.error_status));
    }
  }
  // HTTP_HOST is this machine's name, not the Host header.
  char buf[256];
  uint32_t len = sizeof buf;
  ASSERT_TRUE(http_ext_get_var(f.ctx->ecb.conn_handle, "HTTP_HOST", -1, buf, &len));
  EXPECT_GT(len, 1u);
  // By table index: row 7 is REQUEST_METHOD.
  len = sizeof buf;
  ASSERT_TRUE(http_ext_get_var(f.ctx->ecb.conn_handle, nullptr, 7, buf, &len));
  EXPECT_STREQ(buf, "POST");
}

TEST(ServerVariables, SmallBufferReportsTheLengthNeeded) {
  VarFixture f;
  char buf[4];
  uint32_t len = sizeof buf;
  EXPECT_FALSE(http_ext_get_var(f.ctx->ecb.conn_handle, "HTTP_X_LONG", -1, buf, &len));
  EXPECT_EQ(ext_last_error(), system_error(420));
  EXPECT_EQ(len, 301u);
  char big[400];
  len = sizeof big;
  EXPECT_TRUE(http_ext_get_var(f.ctx->ecb.conn_handle, "HTTP_X_LONG", -1, big, &len));
  EXPECT_EQ(len, 301u);
}

TEST(ServerVariables, StaleHandleAndClosedRequestFail) {
  VarFixture f;
  char buf[64];
  uint32_t len = sizeof buf;
  {
    std::lock_guard<std::mutex> g(f.ctx->lock);
    f.ctx->open = false;  // the worker has gone
  }
  EXPECT_FALSE(http_ext_get_var(f.ctx->ecb.conn_handle, "REQUEST_METHOD", -1, buf, &len));
  EXPECT_EQ(ext_last_error(), system_error(380));
  uint32_t n = 3;
  EXPECT_FALSE(http_ext_write_client(f.ctx->ecb.conn_handle, "abc", &n));
  EXPECT_FALSE(http_ext_get_var(f.ctx->ecb.conn_handle + 0x100000, "REQUEST_METHOD", -1, buf, &len));
  EXPECT_EQ(ext_last_error(), system_error(380));
}

TEST(ServerVariables, RequestBufferHoldsCgiRowsAndFormFields) {
  VarFixture f;
  f.req.query = "q=%2Fx";
  f.req.headers[2].value = "application/x-www-form-urlencoded";
  f.req.body = "b=2";
  std::shared_ptr<ExtContext> ctx;
  ASSERT_EQ(webserver_make_extension_block(&f.conn, f.req, "/~", "/APP", &ctx), 1);
  common::EvarbufWriter w;
  {
    std::lock_guard<std::mutex> g(ctx->lock);
    webserver_build_evarbuf(ctx.get(), &w);
  }
  ASSERT_EQ(common::evarbuf_check(w.data(), w.size(), w.size()), 1u);
  std::map<int, std::string> rows;
  std::vector<std::pair<std::string, std::string>> form;
  common::EvarbufReader rd(w.data(), w.size());
  common::EvarRecord r;
  while (rd.next(&r)) {
    if (r.code == common::kEvarCodeForm) form.emplace_back(r.name, r.value());
    else rows[r.code] = std::string(r.value());
  }
  EXPECT_EQ(rows[7], "POST");
  EXPECT_EQ(rows[3], "/APP");
  EXPECT_EQ(rows.count(18), 0u);  // the body itself is not a row
  EXPECT_EQ(rows.count(501), 0u);  // header lines only once a handler asks for them
  std::vector<std::pair<std::string, std::string>> want = {{"q", "/x"}, {"b", "2"}};
  EXPECT_EQ(form, want);  // the query's fields, then the body's
  (void)connection_handles().release(ctx->ecb.conn_handle);
}

}  // namespace
}  // namespace tv::webserver
