// The SMTP server's admission of a connection, before its greeting: the DNS
// block list (asked of a fake DNS server on loopback, never the internet),
// the illegal-relay record file, and the limit of connections from one
// address. Clients connect from chosen loopback addresses (127.0.0.x).
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "kdx/kdx.h"
#include "mail/dns_block_list.h"
#include "mail/smtp_server.h"

namespace tv::mail {
namespace {

// A connection from source (a 127.0.0.x address) to the server.
class Client {
 public:
  Client(uint16_t port, const char* source) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    timeval tv{30, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    sockaddr_in from{};
    from.sin_family = AF_INET;
    ::inet_pton(AF_INET, source, &from.sin_addr);
    EXPECT_EQ(::bind(fd_, reinterpret_cast<sockaddr*>(&from), sizeof from), 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    ::inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
    EXPECT_EQ(::connect(fd_, reinterpret_cast<sockaddr*>(&to), sizeof to), 0);
  }
  ~Client() { ::close(fd_); }
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  // The next reply line (without CR LF); empty when the server closed.
  std::string Line() {
    std::string line;
    char c;
    while (::recv(fd_, &c, 1, 0) == 1) {
      line += c;
      if (line.size() >= 2 && line.compare(line.size() - 2, 2, "\r\n") == 0) {
        line.resize(line.size() - 2);
        break;
      }
    }
    return line;
  }
  void Send(const std::string& text) { ASSERT_EQ(::send(fd_, text.data(), text.size(), 0), ssize_t(text.size())); }

 private:
  int fd_;
};

// A DNS server on loopback UDP: names ending in ".listed.test" get an A
// record 127.0.0.2, others NXDOMAIN; silent: no answer at all.
class FakeDns {
 public:
  explicit FakeDns(bool silent) : silent_(silent) {
    fd_ = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    ::inet_pton(AF_INET, "127.0.0.1", &a.sin_addr);
    EXPECT_EQ(::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    socklen_t n = sizeof a;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &n);
    port_ = ntohs(a.sin_port);
    timeval tv{0, 100000};
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    thread_ = std::thread([this] { Serve(); });
  }
  ~FakeDns() {
    stop_ = true;
    thread_.join();
    ::close(fd_);
  }
  std::string address() const { return "127.0.0.1:" + std::to_string(port_); }
  std::vector<std::string> names() {
    std::lock_guard<std::mutex> g(lock_);
    return names_;
  }

 private:
  void Serve() {
    while (!stop_) {
      char buf[512];
      sockaddr_in from{};
      socklen_t n = sizeof from;
      const ssize_t got = ::recvfrom(fd_, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &n);
      if (got < 17) continue;
      const std::string q(buf, static_cast<size_t>(got));
      std::string name;
      size_t at = 12;
      while (at < q.size() && q[at] != 0) {
        const size_t len = static_cast<uint8_t>(q[at]);
        if (!name.empty()) name += '.';
        name += q.substr(at + 1, len);
        at += 1 + len;
      }
      {
        std::lock_guard<std::mutex> g(lock_);
        names_.push_back(name);
      }
      if (silent_) continue;
      const bool listed = name.size() > 12 && name.compare(name.size() - 12, 12, ".listed.test") == 0;
      std::string r = q.substr(0, at + 5);   // header and question
      r[2] = static_cast<char>(0x81);
      r[3] = static_cast<char>(listed ? 0x80 : 0x83);   // NXDOMAIN when not listed
      r[6] = 0;
      r[7] = listed ? 1 : 0;
      if (listed) r += std::string("\xc0\x0c\x00\x01\x00\x01\x00\x00\x00\x3c\x00\x04\x7f\x00\x00\x02", 16);
      ::sendto(fd_, r.data(), r.size(), 0, reinterpret_cast<sockaddr*>(&from), n);
    }
  }
  bool silent_;
  int fd_ = -1;
  uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
  std::mutex lock_;
  std::vector<std::string> names_;
};

// A port free now (port 0 would mean a server that does not listen).
uint16_t free_port() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  ::inet_pton(AF_INET, "127.0.0.1", &a.sin_addr);
  ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t n = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n);
  ::close(fd);
  return ntohs(a.sin_port);
}

std::unique_ptr<SmtpServer> start(SmtpServerOptions o) {
  o.port = free_port();
  o.ipaddress = "127.0.0.1";
  o.name = "Admit Test";
  auto s = std::make_unique<SmtpServer>(o);
  EXPECT_EQ(s->Start(), 0);
  return s;
}

TEST(SmtpAdmission, DnsBlockList) {
  struct Case {
    const char* what;
    const char* zone;
    bool track, local, silent;
    const char* source;
    const char* greeting;
    const char* asked;   // the name the DNS server was asked, or "" for none
  } cases[] = {
      {"listed, refused", "listed.test", false, true, false, "127.0.0.1",
       "550 Requested mail action rejected: spammer detected using listed.test", "1.0.0.127.listed.test"},
      {"not listed", "other.test", false, true, false, "127.0.0.3", "220 Service Ready", "3.0.0.127.other.test"},
      {"loopback not asked", "listed.test", false, false, false, "127.0.0.1", "220 Service Ready", ""},
      {"listed, tracked", "listed.test", true, true, false, "127.0.0.1", "220 Service Ready", "1.0.0.127.listed.test"},
      {"no answer admits", "listed.test", false, true, true, "127.0.0.1", "220 Service Ready",
       "1.0.0.127.listed.test"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FakeDns dns(c.silent);
    SmtpServerOptions o;
    o.dnsbl = c.zone;
    o.dnsbl_server = dns.address();
    o.dnsbl_track = c.track;
    o.dnsbl_local = c.local;
    auto server = start(o);
    {
      Client client(server->port(), c.source);
      EXPECT_EQ(client.Line(), c.greeting);
      if (c.track) {
        client.Send("HELO x\r\nMAIL FROM:<a@outside.net>\r\nRCPT TO:<b@example.org>\r\nDATA\r\n");
        for (int i = 0; i < 4; ++i) client.Line();
        client.Send("Subject: t\r\n\r\nbody\r\n.\r\n");
        EXPECT_EQ(client.Line(), "250 OK");
        auto mail = server->Take(30000);
        ASSERT_NE(mail, nullptr);
        EXPECT_TRUE(mail->blocked) << "tracked: the mail is marked";
      }
    }
    const auto names = dns.names();
    if (c.asked[0] == '\0') {
      EXPECT_TRUE(names.empty());
    } else {
      ASSERT_FALSE(names.empty());
      EXPECT_EQ(names[0], c.asked);
    }
    EXPECT_EQ(server->statistics().blocked, c.greeting[0] == '5' ? 1 : 0);
  }
}

TEST(SmtpAdmission, DnsReplies) {
  const std::string q = dns_query_packet(0x1234, "4.3.2.1.zone.test");
  EXPECT_EQ(q.substr(12), std::string("\x01" "4\x01" "3\x01" "2\x01" "1\x04zone\x04test\x00\x00\x01\x00\x01", 23));
  std::string reply = q;
  reply[2] = static_cast<char>(0x81);
  reply[3] = static_cast<char>(0x80);
  EXPECT_EQ(dns_reply_listed(0x1234, reply), 0) << "no answer records";
  EXPECT_EQ(dns_reply_listed(0x4321, reply), -1) << "another query's reply";
  EXPECT_EQ(dns_reply_listed(0x1234, q), -1) << "a query, not a reply";
  reply[7] = 1;
  EXPECT_EQ(dns_reply_listed(0x1234, reply), 0) << "an answer cut off";
  reply += std::string("\xc0\x0c\x00\x01\x00\x01\x00\x00\x00\x3c\x00\x04\x7f\x00\x00\x02", 16);
  EXPECT_EQ(dns_reply_listed(0x1234, reply), 1);
}

TEST(SmtpAdmission, IllegalRelayTable) {
  const std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                    ("relay-test-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const std::string file = (dir / "relay.kdx").string();
  {
    kdx::kdxfile_def* def = nullptr;
    ASSERT_TRUE(kdx::kdx_ok(kdx::kdx_new_file_def(&def, 64, 0, 2, 0, 0)));
    kdx::kdxkey_def* key = nullptr;
    ASSERT_TRUE(kdx::kdx_ok(kdx::kdx_add_key(def, &key, 0, 0, "ADDRESS", 0, kdx::KDX_KF_NODUPS, 1)));
    ASSERT_TRUE(kdx::kdx_ok(kdx::kdx_add_segment(key, 0, 16, kdx::KDX_DT_CHAR)));
    kdx::kdxctx_def* ctx = nullptr;
    ASSERT_TRUE(kdx::kdx_ok(kdx::kdx_create(&ctx, file.c_str(), def, 0)));
    for (const char* a : {"10.1.1.1", "127.0.0.1", "127.0.0.20"}) {
      char record[64];
      std::memset(record, ' ', sizeof record);
      std::memcpy(record, a, std::strlen(a));
      kdx::kdxrecptr_def rp{};
      ASSERT_TRUE(kdx::kdx_ok(kdx::kdx_put_record(ctx, &rp, record, sizeof record)));
    }
    (void)kdx::kdx_close(ctx);
  }
  struct Case {
    const char* table;
    const char* source;
    const char* greeting;
  } cases[] = {
      {"relay.kdx", "127.0.0.1", "550 Requested mail action rejected: mailbox unavailable"},
      {"relay.kdx", "127.0.0.2", "220 Service Ready"},   // between two keys
      {"relay.kdx", "127.0.0.21", "220 Service Ready"},  // past the last one
      {"missing.kdx", "127.0.0.1", "220 Service Ready"},  // no table: everyone admitted
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.table) + " " + c.source);
    SmtpServerOptions o;
    o.illegal_relay_table = (dir / c.table).string();
    auto server = start(o);
    Client client(server->port(), c.source);
    EXPECT_EQ(client.Line(), c.greeting);
    if (c.greeting[0] == '5') {
      EXPECT_EQ(client.Line(), "") << "refused: closed with no greeting";
    }
    EXPECT_EQ(server->statistics().illegal_relays, c.greeting[0] == '5' ? 1 : 0);
  }
  std::filesystem::remove_all(dir);
}

TEST(SmtpAdmission, ConnectionsFromOneAddress) {
  SmtpServerOptions o;
  o.sockets = 10;
  o.maxdupconnections = 2;
  auto server = start(o);
  auto first = std::make_unique<Client>(server->port(), "127.0.0.1");
  Client second(server->port(), "127.0.0.1");
  EXPECT_EQ(first->Line(), "220 Service Ready");
  EXPECT_EQ(second.Line(), "220 Service Ready");
  {
    Client third(server->port(), "127.0.0.1");
    EXPECT_EQ(third.Line(), "421 Admit Test Service not available, closing transmission channel");
  }
  Client other(server->port(), "127.0.0.2");
  EXPECT_EQ(other.Line(), "220 Service Ready") << "another address is not counted with them";
  // Once one of the two has gone, that address is served again.
  first->Send("QUIT\r\n");
  EXPECT_EQ(first->Line(), "221 Admit Test closing channel");
  first.reset();
  std::string greeting;
  for (int i = 0; i < 300 && greeting != "220 Service Ready"; ++i) {
    Client again(server->port(), "127.0.0.1");
    greeting = again.Line();
    if (greeting != "220 Service Ready") std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_EQ(greeting, "220 Service Ready");
}

TEST(SmtpAdmission, NoFreeSession) {
  // Fewer sessions than the per-address limit: that limit is off, and a
  // connection past "sockets" is told the server is busy.
  SmtpServerOptions o;
  o.sockets = 2;
  auto server = start(o);
  Client first(server->port(), "127.0.0.1"), second(server->port(), "127.0.0.1");
  EXPECT_EQ(first.Line(), "220 Service Ready");
  EXPECT_EQ(second.Line(), "220 Service Ready");
  Client third(server->port(), "127.0.0.1");
  EXPECT_EQ(third.Line(), "450 Requested mail action not taken: server busy");
  EXPECT_EQ(third.Line(), "") << "and closed";
  EXPECT_EQ(server->statistics().no_sockets, 1);
}

}  // namespace
}  // namespace tv::mail
