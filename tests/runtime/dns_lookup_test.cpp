// The DNS look-up: its time-out setting, a resolver that does not answer in
// time, and both directions of a look-up through the "dns:" symbols.
#include "runtime/dns_lookup.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <string>

#include "platform/net_address.h"
#include "runtime/registry_hooks.h"
#include "runtime/symbols.h"

namespace tv::runtime {
namespace {

std::string g_timeout_value;   // what the setting reads; "-" for absent

int read_setting(std::string_view path, std::string* out) {
  if (path != std::string(kSymbolsKey) + "dns:timeout" || g_timeout_value == "-") return 2;  // ENOENT
  *out = g_timeout_value;
  return 0;
}

// A resolver that answers only when the test lets it.
std::mutex g_gate_lock;
std::condition_variable g_gate_signal;
bool g_gate_open = false;

int stalled_lookup(const char*, std::string* out) {
  std::unique_lock<std::mutex> hold(g_gate_lock);
  g_gate_signal.wait(hold, [] { return g_gate_open; });
  *out = "192.0.2.1";
  return 0;
}

class DnsLookup : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = registry_hooks();
    registry_hooks().get_text = read_setting;
  }
  void TearDown() override {
    registry_hooks() = saved_;
    platform::set_host_lookup_function(nullptr);
  }
  RegistryHooks saved_;
};

TEST_F(DnsLookup, TimeoutSetting) {
  const struct {
    const char* value;
    int ms;
  } cases[] = {{"-", 5000}, {"", 5000}, {"2", 2000}, {"0", 5000}, {"-3", 5000}, {"soon", 5000}, {"30", 30000}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    g_timeout_value = c.value;
    EXPECT_EQ(dns_timeout_ms(), c.ms);
  }
  // The setting is no host name: the symbol reads the setting itself.
  g_timeout_value = "2";
  EXPECT_EQ(symbol$lookup("dns:timeout", 0), "2");
}

TEST_F(DnsLookup, ResolverThatDoesNotAnswerTimesOut) {
  g_timeout_value = "1";
  {
    std::lock_guard<std::mutex> hold(g_gate_lock);
    g_gate_open = false;
  }
  platform::set_host_lookup_function(stalled_lookup);
  EXPECT_EQ(symbol$lookup("dns:stalled.example", 0), "timeout");
  EXPECT_EQ(dns$get_block()->error, ETIMEDOUT);
  {
    std::lock_guard<std::mutex> hold(g_gate_lock);
    g_gate_open = true;
  }
  g_gate_signal.notify_all();
  // Once the resolver answers, a look-up gets its address.
  EXPECT_EQ(symbol$lookup("dns:stalled.example", 0), "192.0.2.1");
}

TEST_F(DnsLookup, BothDirections) {
  g_timeout_value = "-";
  EXPECT_EQ(symbol$lookup("dns:localhost", 0), "127.0.0.1");
  EXPECT_EQ(symbol$lookup("dns:127.0.0.1", 0), "localhost");
  EXPECT_EQ(symbol$lookup("dns:no-such-host.invalid", 0), "");
  EXPECT_NE(dns$get_block()->error, 0);
}

}  // namespace
}  // namespace tv::runtime
