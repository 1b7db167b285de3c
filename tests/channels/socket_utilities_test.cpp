// The shared socket routines: which texts net$resolve_host keeps, looks up or
// refuses, and the local address.
#include "channels/socket_utilities.h"

#include <gtest/gtest.h>

#include "runtime/status_codes.h"

namespace tv::channels {
namespace {

TEST(SocketUtilities, ResolveHost) {
  const struct {
    const char* text;
    int status;
    const char* after;
  } cases[] = {
      {"", 0, ""},
      {"10.1.2.3", 0, "10.1.2.3"},
      {"::1", 0, "::1"},
      {"[fe80::1]", 0, "fe80::1"},
      {"localhost", 0, "127.0.0.1"},
      {"no-such-host.invalid", status::FILEERROR, "no-such-host.invalid"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    std::string text = c.text;
    EXPECT_EQ(net$resolve_host(&text), c.status);
    EXPECT_EQ(text, c.after);
  }
}

TEST(SocketUtilities, LocalAddressAndText) {
  EXPECT_EQ(net$local_address("192.0.2.7"), "192.0.2.7");
  EXPECT_TRUE(is_numeric_address(net$local_address("")));
  const uint8_t bytes[4] = {192, 0, 2, 255};
  EXPECT_EQ(net$ipv4_to_text(bytes), "192.0.2.255");
}

}  // namespace
}  // namespace tv::channels
