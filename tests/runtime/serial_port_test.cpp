// Serial ports over a pty pair standing in for the line: the settings check,
// the termios settings a port applies and restores, taking received bytes,
// writes in order and the request that drops the writes queued after it.
#include "runtime/serial_port.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "runtime/option_table.h"

namespace tv::runtime {
namespace {

class PtyLine : public ::testing::Test {
 protected:
  void SetUp() override {
    char name[128];
    ASSERT_EQ(::openpty(&master_, &slave_, name, nullptr, nullptr), 0);
    path_ = name;
    serial$reset_settings();
  }
  void TearDown() override {
    ::close(master_);
    ::close(slave_);
  }
  // Reads from the other end until want bytes came or 30 s passed.
  std::string read_master(size_t want) {
    std::string got;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (got.size() < want && std::chrono::steady_clock::now() < deadline) {
      pollfd p{master_, POLLIN, 0};
      if (::poll(&p, 1, 200) <= 0) continue;
      char buf[65536];
      const ssize_t n = ::read(master_, buf, sizeof buf);
      if (n > 0) got.append(buf, static_cast<size_t>(n));
    }
    return got;
  }
  // Waits (bounded) until the port holds n received bytes.
  bool wait_received(SerialPort* p, size_t n) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (serial_port_received(p) < n && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return serial_port_received(p) >= n;
  }
  int master_ = -1, slave_ = -1;
  std::string path_;
};

TEST(SerialSettingsCheck, Handshakes) {
  const struct {
    int bits, dsrdtr, rtscts, xonxoff;
    int result, dsr_out, cts_out, dtr, rts, xout, xin;
  } cases[] = {
      {8, 0, 0, 0, 1, 0, 0, 1, 1, 0, 0},  // none: DTR and RTS enabled
      {5, 1, 0, 0, 1, 1, 0, 2, 1, 0, 0},
      {7, 0, 1, 0, 1, 0, 1, 1, 2, 0, 0},
      {6, 0, 0, 1, 1, 0, 0, 1, 1, 1, 1},
      {8, 0, 1, 1, 0, 0, 0, 0, 0, 0, 0},  // two switches
      {9, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},  // bits outside 5..8
      {4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.bits << c.dsrdtr << c.rtscts << c.xonxoff);
    serial$reset_settings();
    SerialSettings& s = serial$settings;
    s.bits = c.bits;
    s.dsrdtr = c.dsrdtr;
    s.rtscts = c.rtscts;
    s.xonxoff = c.xonxoff;
    ASSERT_EQ(serial$build_settings(), c.result);
    if (c.result == 0) continue;
    EXPECT_EQ(s.xon_char, 17);
    EXPECT_EQ(s.xoff_char, 19);
    EXPECT_EQ(s.dsr_out_flow, c.dsr_out);
    EXPECT_EQ(s.cts_out_flow, c.cts_out);
    EXPECT_EQ(s.dtr_control, c.dtr);
    EXPECT_EQ(s.rts_control, c.rts);
    EXPECT_EQ(s.xonxoff_out, c.xout);
    EXPECT_EQ(s.xonxoff_in, c.xin);
  }
}

TEST(SerialSettingsCheck, PortNames) {
  ::unsetenv("TARVEX_COM3");
  EXPECT_EQ(serial_port_path("3"), "/dev/ttyS2");
  EXPECT_EQ(serial_port_path("12"), "/dev/ttyS11");
  ASSERT_EQ(::setenv("TARVEX_COM3", "/dev/ttyUSB0", 1), 0);
  EXPECT_EQ(serial_port_path("3"), "/dev/ttyUSB0");
  ::unsetenv("TARVEX_COM3");
  for (const char* bad : {"", "0", "123", "a", "1a"}) EXPECT_EQ(serial_port_path(bad), "") << bad;
}

TEST_F(PtyLine, SettingsAppliedAndRestored) {
  termios before{};
  ASSERT_EQ(::tcgetattr(slave_, &before), 0);
  serial$settings.speed = 19200;
  serial$settings.bits = 7;
  serial$settings.parity = 2;
  serial$settings.stopbits = 2;
  serial$settings.xonxoff = 1;
  ASSERT_EQ(serial$build_settings(), 1);
  SerialPort* p = serial$new_port();
  int error = 0;
  ASSERT_TRUE(serial$open_port(p, path_, &error)) << error;
  termios t{};
  ASSERT_EQ(::tcgetattr(slave_, &t), 0);
  EXPECT_EQ(::cfgetospeed(&t), static_cast<speed_t>(B19200));
  // A pty keeps eight bits without parity whatever it is told; a real line
  // takes the size and parity from the same flags.
  EXPECT_NE(t.c_cflag & CSTOPB, 0u);
  EXPECT_NE(t.c_iflag & IXON, 0u);
  EXPECT_NE(t.c_iflag & IXOFF, 0u);
  EXPECT_EQ(t.c_lflag & ICANON, 0u);
  EXPECT_EQ(port$destroy(p), 0);
  termios after{};
  ASSERT_EQ(::tcgetattr(slave_, &after), 0);
  EXPECT_EQ(after.c_cflag, before.c_cflag);
  EXPECT_EQ(after.c_lflag, before.c_lflag);
}

TEST_F(PtyLine, RefusedSettingsAndDevices) {
  ASSERT_EQ(serial$build_settings(), 1);
  int error = 0;
  SerialPort* p = serial$new_port();
  EXPECT_FALSE(serial$open_port(p, "/no/such/tty", &error));
  EXPECT_EQ(error, ENOENT);
  EXPECT_FALSE(serial$open_port(p, "/dev/null", &error));
  EXPECT_EQ(error, ENOTTY);
  serial$settings.speed = 56000;  // a rate termios lacks
  EXPECT_FALSE(serial$open_port(p, path_, &error));
  EXPECT_EQ(error, EINVAL);
  serial$free_port(p);
}

TEST_F(PtyLine, TakeReceived) {
  ASSERT_EQ(serial$build_settings(), 1);
  SerialPort* p = serial$new_port();
  int error = 0;
  ASSERT_TRUE(serial$open_port(p, path_, &error)) << error;
  char buf[64] = {};
  int32_t count = -1;
  EXPECT_EQ(port$take_received(p, 10, buf, &count), 0);
  EXPECT_EQ(count, 0);  // nothing yet
  const std::string sent = "0123456789abcdefghijklmno";  // 25 bytes
  ASSERT_EQ(::write(master_, sent.data(), sent.size()), 25);
  ASSERT_TRUE(wait_received(p, 25));
  EXPECT_EQ(port$take_received(p, 0, buf, &count), 0);
  EXPECT_EQ(count, 0);  // room 0 takes nothing
  EXPECT_EQ(port$take_received(p, 10, buf, &count), 0);
  EXPECT_EQ(std::string(buf, static_cast<size_t>(count)), "0123456789");
  EXPECT_EQ(port$take_received(p, 64, buf, &count), 0);
  EXPECT_EQ(std::string(buf, static_cast<size_t>(count)), "abcdefghijklmno");
  EXPECT_EQ(port$take_received(nullptr, 10, buf, &count), -1);
  EXPECT_EQ(port$write(nullptr, 1, "x"), -1);
  EXPECT_EQ(port$destroy(p), 0);
}

TEST_F(PtyLine, WritesInOrderAndDropLater) {
  ASSERT_EQ(serial$build_settings(), 1);
  SerialPort* p = serial$new_port();
  int error = 0;
  ASSERT_TRUE(serial$open_port(p, path_, &error)) << error;
  // Nobody reads the other end yet: the big write stays at the head, part sent.
  const std::string big(1 << 20, 'B');
  ASSERT_EQ(port$write(p, static_cast<int32_t>(big.size()), big.data()), 0);
  pollfd started{master_, POLLIN, 0};
  ASSERT_EQ(::poll(&started, 1, 30000), 1);  // its first part is on the line
  ASSERT_EQ(port$write(p, 5, "first"), 0);
  serial$write_first(p, kSerialDropLater, 0, nullptr);  // after the head, before "first"
  ASSERT_EQ(port$write(p, 6, "second"), 0);
  const std::string got_big = read_master(big.size());
  EXPECT_EQ(got_big.size(), big.size());
  EXPECT_TRUE(got_big == big);
  ASSERT_EQ(port$write(p, 5, "after"), 0);
  ASSERT_EQ(port$write(p, 4, "more"), 0);
  EXPECT_EQ(read_master(9), "aftermore");
  EXPECT_EQ(serial_port_queued(p), 0u);
  EXPECT_EQ(port$destroy(p), 0);
}

}  // namespace
}  // namespace tv::runtime
