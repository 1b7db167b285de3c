// Check for Updates without the toolkit: the version text's reading, the
// version comparison, the addresses of the notes, and the fetch from a local
// HTTPS server with a test certificate (python3's http.server behind ssl,
// the certificate made by openssl for the test).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "ide/workbench/update_check.h"
#include "platform/child_process.h"
#include "test_support.h"

namespace tv::ide {
namespace {

using testing::ScratchDir;
using testing::write_bytes;

TEST(VersionText, ReadsTheKeywordLinesThatHaveALineEnd) {
  struct Case {
    const char* text;
    const char* version;
    const char* build;
    const char* urgency;
    const char* notes;
    bool usable;
  };
  const Case cases[] = {
      // Keywords in any case, values trimmed, CR, LF and CR LF line ends.
      {"$version 5.2\r\n$BUILD  17 \n$Urgency\thigh\t\r$text first\r\n$text\r\n$text  last  \n", "5.2", "17",
       "high", "first\r\n\r\nlast\r\n", true},
      // The last line, the build, has no line end: it is not read.
      {"$version 5.2\n$build 17", "5.2", "", "", "", false},
      // An empty value leaves the earlier one; a later line replaces it.
      {"$version 5.1\n$version\n$build 3\n$build 4\n", "5.1", "4", "", "", true},
      // Other lines are ignored; a keyword counts only at the line's start.
      {"hello\n  $version 9\n$versions 6.0\n$build 2\n", "s 6.0", "2", "", "", true},
      // Nothing but notes.
      {"$text only\n", "", "", "", "only\r\n", false},
      {"", "", "", "", "", false},
  };
  for (const Case& c : cases) {
    VersionText v;
    parse_version_text(c.text, &v);
    EXPECT_EQ(v.version, c.version) << c.text;
    EXPECT_EQ(v.build, c.build) << c.text;
    EXPECT_EQ(v.urgency, c.urgency) << c.text;
    EXPECT_EQ(v.notes, c.notes) << c.text;
    EXPECT_EQ(v.usable(), c.usable) << c.text;
  }
}

TEST(VersionText, AParseKeepsEarlierValuesButEmptiesTheNotes) {
  VersionText v;
  parse_version_text("$version 5.0\n$build 1\n$urgency low\n$text a\n", &v);
  parse_version_text("$version 5.3\n$urgency\n", &v);
  EXPECT_EQ(v.version, "5.3");
  EXPECT_EQ(v.build, "1");
  EXPECT_EQ(v.urgency, "low");
  EXPECT_EQ(v.notes, "");
}

TEST(VersionText, NumbersAreReadAsDecimalsOnly) {
  EXPECT_EQ(decimal_value("5.10"), decimal_value("5.1"));
  EXPECT_EQ(decimal_value("5.05"), 5.05);
  EXPECT_EQ(decimal_value("11.0 beta"), 11.0);
  EXPECT_EQ(decimal_value("-2.5"), -2.5);
  for (const char* text : {"", "x", "inf", "nan", "0x1p4", ".", "-"}) EXPECT_EQ(decimal_value(text), 0.0) << text;
  EXPECT_EQ(decimal_value("1e9"), 1.0);   // no exponents
  EXPECT_EQ(integer_value("024.10"), 24);
  EXPECT_EQ(integer_value("17 "), 17);
  EXPECT_EQ(integer_value("-3"), -3);
  EXPECT_EQ(integer_value("x1"), 0);
  EXPECT_EQ(integer_value("99999999999999999999999"), INT64_MAX);
}

TEST(VersionText, NewerByVersionThenByBuild) {
  struct Case {
    const char *version, *build, *latest_version, *latest_build;
    bool newer;
  };
  const Case cases[] = {
      {"5.1", "10", "5.1", "11", true},    // same version, later build
      {"5.1", "10", "5.05", "99", false},  // an earlier version whatever its build
      {"5.1", "10", "5.10", "10", false},  // 5.10 is 5.1, the builds equal
      {"5.1", "10", "5.2", "1", true},     // a later version whatever its build
      {"5.1", "10", "5.1", "9", false},
      {"11.0", "024.10", "11.0", "25", true},   // this program's own build reads as 24
      {"11.0", "024.10", "11.0", "24", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(is_newer_version(c.version, c.build, c.latest_version, c.latest_build), c.newer)
        << c.version << "/" << c.build << " against " << c.latest_version << "/" << c.latest_build;
}

TEST(NoteAddresses, TheSuffixTableAndItsOrder) {
  const auto& suffixes = address_suffixes();
  ASSERT_EQ(suffixes.size(), 257u);
  EXPECT_EQ(suffixes.front(), ".com");
  EXPECT_EQ(suffixes[13], ".aero");
  EXPECT_EQ(suffixes[14], ".ac");
  EXPECT_EQ(suffixes.back(), ".zw");
  for (std::string_view s : suffixes) EXPECT_TRUE(s.size() >= 3 && s[0] == '.') << s;
}

TEST(NoteAddresses, WordsThatAreAddresses) {
  struct Case {
    const char* notes;
    std::vector<std::string> found;
  };
  const Case cases[] = {
      {"See http://www.example.com/notes.html now", {"http://www.example.com/notes.html"}},
      {"HTTPS://Example.org/x\tand http://a.b", {"HTTPS://Example.org/x", "http://a.b"}},
      // A ".co" followed by a full stop and a country suffix qualifies.
      {"mail sales@maker.co.uk today", {"mailto:sales@maker.co.uk"}},
      // ".com" followed by more letters does not, nor does any other suffix.
      {"write to team@maker.community", {}},
      // The first occurrence decides: ".net" right before a digit does not count.
      {"x@a.net5", {}},
      {"x@a.NET", {"mailto:x@a.NET"}},
      {"www.example.com plain words", {}},   // no "@", no "http://"
      {"a@b\r\nc@d.de\n", {"mailto:c@d.de"}},
      {"", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(find_note_addresses(c.notes), c.found) << c.notes;
}

TEST(NoteAddresses, OnlyHttpHttpsAndMailtoAreOpened) {
  for (const char* ok : {"http://example.com", "HTTPS://example.com/a?b=c", "mailto:a@b.de"})
    EXPECT_TRUE(openable_address(ok)) << ok;
  for (const char* refused : {"file:///etc/passwd", "javascript:alert(1)", "http://", "mailto:", "ftp://x.org",
                              "http://a b", "http://a\nb", "-http://x", "/usr/bin/xterm", ""})
    EXPECT_FALSE(openable_address(refused)) << refused;
}

// A local HTTPS server: python3's http.server behind a certificate for
// 127.0.0.1 that openssl makes in the scratch folder. The server prints its
// port on a line, serves one file, and prints the path and user agent of each
// request.
class LocalHttps : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string cert = dir_.file("cert.pem"), key = dir_.file("key.pem");
    const std::string make = "openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=127.0.0.1 "
                             "-addext subjectAltName=IP:127.0.0.1 -keyout '" + key + "' -out '" + cert +
                             "' >/dev/null 2>&1";
    if (std::system(make.c_str()) != 0) GTEST_SKIP() << "openssl could not make a certificate";
    ca_file_ = cert;
    write_bytes(dir_.file("server.py"), R"(import http.server, ssl, sys
body = open(sys.argv[3], 'rb').read()
class H(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        print('GET %s %s' % (self.path, self.headers.get('User-Agent')), flush=True)
        code = 200 if self.path == '/tarvex/tvversion.txt' else 404
        self.send_response(code)
        self.send_header('Content-Length', str(len(body) if code == 200 else 0))
        self.end_headers()
        if code == 200:
            self.wfile.write(body)
    def log_message(self, *args):
        pass
server = http.server.HTTPServer(('127.0.0.1', 0), H)
ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
ctx.load_cert_chain(sys.argv[1], sys.argv[2])
server.socket = ctx.wrap_socket(server.socket, server_side=True)
print(server.server_address[1], flush=True)
server.serve_forever()
)");
  }
  void TearDown() override {
    if (pid_ != 0) {
      int32_t code = 0;
      platform::child_kill(pid_, &code);
    }
    if (out_ >= 0) platform::fd_close(out_);
  }

  // Starts the server on `body`; the port, read from its first line.
  int start(const std::string& body) {
    write_bytes(dir_.file("tvversion.txt"), body);
    int fds[2];
    EXPECT_EQ(platform::pipe_create(fds), 0);
    platform::ChildStart start;
    start.argv = {"python3", dir_.file("server.py"), ca_file_, dir_.file("key.pem"), dir_.file("tvversion.txt")};
    start.stdout_fd = fds[1];
    start.null_stdin = true;
    EXPECT_EQ(platform::child_spawn(start, &pid_), 0);
    platform::fd_close(fds[1]);
    out_ = fds[0];
    return std::atoi(read_line().c_str());
  }

  // One line of the server's output (waits for it).
  std::string read_line() {
    std::string line;
    char c = 0;
    while (platform::fd_wait_readable(out_, 30000) == 1 && platform::fd_read(out_, &c, 1) == 1 && c != '\n')
      line += c;
    return line;
  }

  UpdateSource source(int port, const std::string& path = kVersionTextPath) const {
    return UpdateSource{"https://127.0.0.1:" + std::to_string(port) + path, ca_file_};
  }

  ScratchDir dir_;
  std::string ca_file_;
  int32_t pid_ = 0;
  int out_ = -1;
};

TEST_F(LocalHttps, TheVersionTextIsFetchedAndReadWithTheUserAgent) {
  const int port = start("$version 11.0\r\n$build 25\r\n$urgency high\r\n$text Mail help@maker.co.uk\r\n");
  ASSERT_GT(port, 0);
  VersionText latest;
  EXPECT_TRUE(check_for_newer_version(source(port), ProgramVersion{"11.0", "024.10"}, &latest));
  EXPECT_EQ(read_line(), "GET /tarvex/tvversion.txt Tarvex 4GL");
  EXPECT_EQ(latest.version, "11.0");
  EXPECT_EQ(latest.build, "25");
  EXPECT_EQ(latest.urgency, "high");
  EXPECT_EQ(find_note_addresses(latest.notes), std::vector<std::string>{"mailto:help@maker.co.uk"});
  // The same text is not newer than build 25 itself.
  VersionText again;
  EXPECT_FALSE(check_for_newer_version(source(port), ProgramVersion{"11.0", "25"}, &again));
}

TEST_F(LocalHttps, AnUntrustedServerAMissingTextOrPlainHttpIsNeverNewer) {
  const int port = start("$version 99\n$build 1\n");
  ASSERT_GT(port, 0);
  const ProgramVersion current{"11.0", "24"};
  VersionText latest;
  std::string body, error;
  // Without the test's authority the certificate is refused.
  UpdateSource untrusted = source(port);
  untrusted.ca_file.clear();
  EXPECT_FALSE(fetch_version_text(untrusted, &body, &error));
  EXPECT_FALSE(error.empty());
  EXPECT_FALSE(check_for_newer_version(untrusted, current, &latest));
  // A 404 answer.
  EXPECT_FALSE(check_for_newer_version(source(port, "/elsewhere.txt"), current, &latest));
  EXPECT_EQ(read_line(), "GET /elsewhere.txt Tarvex 4GL");
  // Plain HTTP is not fetched at all.
  UpdateSource plain = source(port);
  plain.address.replace(0, 5, "http");
  EXPECT_FALSE(fetch_version_text(plain, &body, &error));
  EXPECT_NE(error.find("https"), std::string::npos) << error;
  // Nothing was newer, so nothing was read.
  EXPECT_FALSE(latest.usable());
  // The trusted fetch still works.
  EXPECT_TRUE(check_for_newer_version(source(port), current, &latest));
}

TEST(UpdateSource, TheProfileNamesTheAddressAndTheAuthorities) {
  ScratchDir dir;
  Profile profile(dir.file("profile.ini"));
  const UpdateSource fallback = update_source(profile);
  EXPECT_EQ(fallback.address, std::string(kMakerSite) + "/tarvex/tvversion.txt");
  EXPECT_EQ(fallback.address.rfind("https://", 0), 0u);
  EXPECT_EQ(fallback.ca_file, "");
  ASSERT_EQ(profile.write("update", "address", "https://127.0.0.1:4443/v.txt"), 0);
  ASSERT_EQ(profile.write("update", "ca file", "/tmp/ca.pem"), 0);
  const UpdateSource set = update_source(profile);
  EXPECT_EQ(set.address, "https://127.0.0.1:4443/v.txt");
  EXPECT_EQ(set.ca_file, "/tmp/ca.pem");
}

}  // namespace
}  // namespace tv::ide
