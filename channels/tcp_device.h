// The "tcp://" device: a text channel that is a TCP client (an address given)
// or server (no address: it listens on every IPv6 and IPv4 address of the port).
// Received bytes become packets, one per receive (at most maxreceivesize
// bytes, line ends and all, as they came). A read takes the next packet and
// delivers the sender's address as the line read, the packet's bytes through
// ASK "data"; a write sends the record's bytes as they are, with no line end
// added, to the sender of the packet held (a client: its server). A peer that
// ended its sending side is still answered while a packet of it is held.
// One network thread per channel runs every socket of it over poll; every wait
// of the interpreter thread is bounded (the channel's time-out, or the bounded
// defaults below). Callers: channels/text_file (open, read, write, close) and
// channels/channel_control (ASK). Interpreter thread; the device object is
// shared with its network thread under the object's lock.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "runtime/channel_block.h"

namespace tv::channels {

inline constexpr int kTcpConnectTimeoutMs = 10000;   // a client's connect
inline constexpr int kTcpCloseFlushMs = 5000;        // close: pending sends may take this long
inline constexpr int32_t kTcpMaxReceiveSize = 16 * 1024 * 1024;   // largest maxreceivesize taken
inline constexpr int64_t kTcpSendBytesCap = 16 * 1024 * 1024;     // queued bytes per connection

// tcp$open: -1 when the name is not "tcp://" (any case); else 0, 23 SYNERR
// ("Syntax error": a server opened for output only, which could never
// receive), 324 FILEERROR (resolve, socket, bind,
// connect or thread failure; the OS error is the channel's last status).
int tcp$open(runtime::ChannelBlock* b, std::string_view name);
// tcp$read: the next packet within the time-out; the line (record_buffer) is the
// sender's address, empty when nothing came. 0.
int tcp$read(runtime::ChannelBlock* b);
// tcp$write: sends (or queues) one record's bytes for the connection of the
// packet held (the first connection of a client). 0; 315 NOCURREC (a server
// with no packet held, or its connection gone); 301 FILETMO when the connection's send queue stays full for the
// time-out (a peer that stops reading).
int tcp$write(runtime::ChannelBlock* b, const char* data, int32_t length);
// tcp$close: sends what is queued (at most kTcpCloseFlushMs), stops the network
// thread, closes every socket and frees the object. 0.
int tcp$close(runtime::ChannelBlock* b);
// tcp$ask_attribute: "data" (the held packet; 315 without one) and "statistics"
// (any time); other names 297 BADATTR (a catchable error: the symbol-name
// status would end the program).
// With `view` and `is_view` given, "data" is answered in *view instead (the held
// packet's own bytes, valid until the channel's next read or close).
int tcp$ask_attribute(runtime::ChannelBlock* b, std::string_view name, std::string* out,
                      std::string_view* view = nullptr, bool* is_view = nullptr);

}  // namespace tv::channels
