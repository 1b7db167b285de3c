// The cookie jar's joining and host matching, and the names the URL fetch
// answers without a request. Requests themselves are tested against a real
// local server in programs/net (url_fetch, url_https).
#include "channels/url_fetch.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace tv::channels {
namespace {

class UrlFetch : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = ::testing::TempDir() + "url_fetch_" + std::to_string(::getpid());
    ASSERT_EQ(::setenv("XDG_STATE_HOME", folder_.c_str(), 1), 0);
    cookie_jar_reload();
  }
  std::string folder_;
};

TEST_F(UrlFetch, CookiesJoinPerHostWithoutCase) {
  EXPECT_EQ(cookie$store("Example.ORG", "HTTP/1.0 200 OK\r\nContent-Length: 3\r\n\r\n"), 0);
  EXPECT_EQ(cookie$store("Example.ORG", "HTTP/1.0 200 OK\r\nSet-Cookie: a=1\r\nSet-Cookie: b=2; Path=/\r\n"
                                        "set-cookie: lower=ignored\r\nSet-Cookie: \r\n\r\n"),
            1);
  std::string text;
  ASSERT_TRUE(cookie$get("example.org", &text));
  EXPECT_EQ(text, "a=1; b=2");
  // Only the pairs, without their attributes; the host's text is replaced.
  EXPECT_EQ(cookie$store("EXAMPLE.org", "Set-Cookie: c=3;\r\nSet-Cookie: d=4; Domain=evil.test\r\n"), 2);
  ASSERT_TRUE(cookie$get("example.org", &text));
  EXPECT_EQ(text, "c=3; d=4");
  EXPECT_FALSE(cookie$get("example.org.evil", &text));
  // The jar is read back from its per-user file.
  cookie_jar_reload();
  ASSERT_TRUE(cookie$get("Example.org", &text));
  EXPECT_EQ(text, "c=3; d=4");
}

TEST_F(UrlFetch, CookieValuesWithLineEndsOrWithoutANameAreDropped) {
  struct Case {
    std::string headers;
    int result;
    const char* text;   // the host's text afterwards ("" when none)
  } cases[] = {
      {"Set-Cookie: x=1\nother.test\tplanted=2\r\n", 0, ""},
      {"Set-Cookie: x=1\rCookie: y=2\r\n", 0, ""},
      {std::string("Set-Cookie: x=1\0z\r\n", 19), 0, ""},
      {"Set-Cookie: =no name\r\nSet-Cookie: no pair\r\n", 0, ""},
      {"Set-Cookie: bad=1\nx\r\nSet-Cookie:  good = 2 ; Path=/\r\n", 1, "good = 2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.headers);
    std::remove((folder_ + "/tarvex/cookies").c_str());
    cookie_jar_reload();
    EXPECT_EQ(cookie$store("host.test", c.headers), c.result);
    std::string text;
    EXPECT_EQ(cookie$get("host.test", &text), c.result != 0);
    EXPECT_EQ(text, c.text);
    EXPECT_FALSE(cookie$get("other.test", &text));
  }
}

TEST_F(UrlFetch, NamesAnsweredWithoutARequest) {
  struct Case {
    const char* name;
    int result;
    int status;
  };
  const Case cases[] = {
      {"http://", 0, 2},                      // 7 bytes or shorter
      {"ftp://example.org/x", 0, 2},          // not a scheme of the fetch
      {"http-post://http://x/", 0, 1200},     // no quote after the scheme
      {"file:///no/such/file/here", -1, 2},   // a local source that cannot be read
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string file;
    int status = 0;
    EXPECT_EQ(GetHttpFile(c.name, &file, &status, false, 1, {}), c.result);
    EXPECT_EQ(status, c.status);
    EXPECT_TRUE(file.empty());
  }
}

TEST_F(UrlFetch, FileSourceIsCopied) {
  const std::string source = ::testing::TempDir() + "url_fetch_source_" + std::to_string(::getpid());
  FILE* f = std::fopen(source.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::fputs("one\ntwo\n", f);
  std::fclose(f);
  std::string file;
  int status = 0;
  ASSERT_EQ(GetHttpFile("file://" + source, &file, &status, false, 0, {}), 2);
  f = std::fopen(file.c_str(), "rb");
  ASSERT_NE(f, nullptr);
  char text[32] = {};
  EXPECT_EQ(std::fread(text, 1, sizeof text, f), 8u);
  std::fclose(f);
  EXPECT_STREQ(text, "one\ntwo\n");
  std::remove(file.c_str());
  std::remove(source.c_str());
}

}  // namespace
}  // namespace tv::channels
