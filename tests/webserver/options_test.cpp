// The server's command line: ports and their wwwroots, flag words, the
// default ports, file options and the errors that end start-up.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "webserver/webserver.h"

namespace tv::webserver {
namespace {

struct Parsed {
  int status;
  Settings s;
  std::string message;
};

Parsed options(std::vector<std::string> words, bool low_ports = true) {
  Parsed p;
  default_settings(&p.s, "/srv/web", low_ports);
  p.status = parse_options(&p.s, words, &p.message);
  return p;
}

std::vector<int> ports(const Settings& s) {
  std::vector<int> r;
  for (const auto& p : s.ports) r.push_back(p.port);
  return r;
}

TEST(Options, DefaultPortsComeAfterTheNamedOnes) {
  Parsed none = options({});
  ASSERT_EQ(none.status, 1);
  EXPECT_EQ(ports(none.s), (std::vector<int>{4, 80, 443}));
  EXPECT_EQ(none.s.ports[0].wwwroot, "/srv/web/wwwroot/");
  EXPECT_TRUE(none.s.ports[2].flags & kFlagSecure);
  EXPECT_EQ(ports(options({"-port", "8080"}).s), (std::vector<int>{8080, 4, 443}));
  // A user who may not bind low ports gets high ones.
  EXPECT_EQ(ports(options({}, false).s), (std::vector<int>{8004, 8080, 8443}));
  Parsed stats = options({"-statsport", "9004", "-port", "9004", "-port", "9080", "-https", "9443"});
  EXPECT_EQ(ports(stats.s), (std::vector<int>{9004, 9080, 9443}));
  EXPECT_EQ(stats.s.stats_port, 9004);
}

TEST(Options, WwwrootAndServerLineApplyToTheLastPortOrTheDefault) {
  Parsed a = options({"-wwwroot", "/a", "-port", "81", "-port", "82"});
  ASSERT_EQ(a.status, 1);
  EXPECT_EQ(a.s.ports[0].wwwroot, "/a/");
  EXPECT_EQ(a.s.ports[1].wwwroot, "/a/");  // before any port it is the default of them all
  EXPECT_EQ(a.s.ports[2].wwwroot, "/a/");
  Parsed b = options({"-port", "81", "-wwwroot", "/b/", "-port", "82", "-spoofserver", "Server: X"});
  EXPECT_EQ(b.s.ports[0].wwwroot, "/b/");
  EXPECT_EQ(b.s.ports[1].wwwroot, "/srv/web/wwwroot/");
  EXPECT_EQ(b.s.ports[1].server_line, "Server: X");
  EXPECT_EQ(b.s.ports[0].server_line, "Server: Apache/2.4.59 (Ubuntu)");
}

TEST(Options, FlagsThreadsFilesAndVirtualHosts) {
  Parsed f = options({"-port", "81", "-flags", "display_get:STATUS_CONN:nonsense", "-port", "82"});
  ASSERT_EQ(f.status, 1);
  EXPECT_EQ(f.s.ports[0].flags, kFlagDisplayGet | kFlagStatusConn);
  EXPECT_EQ(f.s.ports[1].flags, kFlagDisplayGet | kFlagStatusConn);  // reaches the next port too
  EXPECT_EQ(f.s.flags, 0u);
  Parsed g = options({"-flags", "DEBUG:NOEXCLUSIVE", "-port", "81"});
  EXPECT_EQ(g.s.flags, 0xFu | kFlagNoExclusive);
  EXPECT_EQ(parse_flags("DEBUG"), 0xFu);

  EXPECT_EQ(options({"-threads", "4"}).s.threads, 4);
  EXPECT_NE(options({"-port", "81", "-threads", "4"}).s.threads, 4);  // only as the first option

  Parsed k = options({"-certfile", "a.pem"});
  EXPECT_EQ(k.s.key_file, "a.pem");
  Parsed k2 = options({"-keyfile", "k.pem", "-certfile", "a.pem"});
  EXPECT_EQ(k2.s.key_file, "k.pem");
  EXPECT_EQ(k2.s.cert_file, "a.pem");

  Parsed v = options({"-virtual", "www.one:8080", "/one", "-urltrans", "/x/u.kdx"});
  ASSERT_EQ(v.s.virtual_hosts.size(), 1u);
  EXPECT_EQ(v.s.virtual_hosts[0].wwwroot, "/one/");
  EXPECT_EQ(v.s.urltrans_file, "/x/u.kdx");
  EXPECT_EQ(v.s.named_files, 4u);
  EXPECT_EQ(options({"-clientcert", "Required"}).s.clientcert, 3);

  Parsed t = options({"-pending_timeout", "1500", "-max_connections", "100"});
  EXPECT_EQ(t.s.pending_timeout_ms, 1500);
  EXPECT_EQ(t.s.max_connections, 100);
  EXPECT_EQ(options({}).s.pending_timeout_ms, 60000);
}

TEST(Options, BadCommandLines) {
  struct Case {
    std::vector<std::string> words;
    int status;
  } cases[] = {
      {{"-nosuch", "1"}, 390},        {{"port", "81"}, 390},          {{"-port"}, 390},
      {{"-port", "x81"}, 390},        {{"-clientcert", "maybe"}, 390}, {{"-virtual", "h"}, 390},
      {{"-ipaddr", "1.2.3"}, 314},    {{"-help"}, 0},                 {{"/?"}, 0},
  };
  for (const auto& c : cases) {
    Parsed p = options(c.words);
    EXPECT_EQ(p.status, c.status) << c.words[0];
  }
  EXPECT_NE(usage_text().find("-virtual hostname pathname TO specify a virtual host and wwwroot"), std::string::npos);
}

}  // namespace
}  // namespace tv::webserver
