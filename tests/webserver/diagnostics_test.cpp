// The texts of the server's diagnostic printouts: the socket hex dump, the
// connection, header and request dumps, and which handler's requests are dumped.
#include <gtest/gtest.h>

#include <string>

#include "webserver/internal.h"

namespace tv::webserver {
namespace {

Request parsed(const std::string& text) {
  RequestParser p{Limits{}};
  Request r;
  size_t used = 0;
  int code = 0;
  EXPECT_EQ(p.parse(text.data(), text.size(), &r, &used, &code), 1);
  return r;
}

// Rows of 16 bytes as four 32-bit little-endian words and the printable
// characters; rows continue while the offset is below the size rounded up to 4.
TEST(Diagnostics, SocketDumpRows) {
  struct Case {
    std::string data;
    std::string rows;
  } cases[] = {
      {"", ""},
      {"A", "0000  00000041 00000000 00000000 00000000  A\n"},
      {"ABCD", "0000  44434241 00000000 00000000 00000000  ABCD\n"},
      {"0123456789abcdef", "0000  33323130 37363534 62613938 66656463  0123456789abcdef\n"},
      {"0123456789abcdef\r\n\x7f", "0000  33323130 37363534 62613938 66656463  0123456789abcdef\n"
                                 "0010  007F0A0D 00000000 00000000 00000000  ...\n"},
  };
  for (const Case& c : cases) {
    char head[80];
    snprintf(head, sizeof head, "TCPIP I/O type: send - I/O Size %zu 0x%04zX\n\n", c.data.size(), c.data.size());
    EXPECT_EQ(socket_dump_text("send", c.data.data(), c.data.size()),
              "\n=====================================================\n\n" + std::string(head) + c.rows + "\n")
        << c.data;
  }
}

TEST(Diagnostics, RequestDumpShowsConnectionHeadersAndBytes) {
  std::string text = "POST /app/x.tvsrc?a=1 HTTP/1.1\r\nHost: shop:8080\r\nCookie: k=v\r\nX-Mine: \x01z\r\n"
                     "Content-Length: 2\r\n\r\nhi";
  Request r = parsed(text);
  std::string dump = request_dump_text(8080, r, 42, "10.0.0.9", "/srv/www/app/x.tvsrc", text);
  std::string connection = "  Connection request for port 8080\n"
                           "    Connection type POST HTTP/1.1 is 42 ticks old\n"
                           "    URL: /app/x.tvsrc?a=1\n"
                           "    Connection made to shop:8080 from 10.0.0.9\n"
                           "    Filespec /srv/www/app/x.tvsrc\n";
  std::string headers = "  Header type: Host\n    (15)Host: shop:8080\n"
                        "  Header type: Cookie\n    (11)Cookie: k=v\n"
                        "  Header type: Custom\n    (10)X-Mine: .z\n"  // a control character cannot forge log lines
                        "  Header type: Content-Length\n    (17)Content-Length: 2\n";
  EXPECT_EQ(header_dump_text(r), headers);
  EXPECT_EQ(dump.rfind("====================================\n", 0), 0u);
  EXPECT_NE(dump.find("\n" + connection + headers + "   datarcv: (" + std::to_string(text.size()) + ")POST /app"),
            std::string::npos)
      << dump;
  EXPECT_EQ(dump.substr(dump.size() - 44), "\r\n\r\nhi\n====================================\n");
  // Without a file path there is no Filespec line.
  EXPECT_EQ(connection_dump_text(4, r, 0, "127.0.0.1", "").find("Filespec"), std::string::npos);
}

TEST(Diagnostics, TheNamedHandlerIsDumped) {
  HttpMain m;
  EXPECT_FALSE(handler_is_dumped(&m, "SHOP"));  // no -handler: nothing is dumped
  m.settings.handler = "shop";
  EXPECT_TRUE(handler_is_dumped(&m, "SHOP"));
  EXPECT_FALSE(handler_is_dumped(&m, "SHOP2"));
  EXPECT_FALSE(handler_is_dumped(&m, ""));
}

}  // namespace
}  // namespace tv::webserver
