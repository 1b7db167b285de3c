// The "udp://" device: one datagram socket per channel, bound on every IPv6 and
// IPv4 address of its receiving port, with a network thread that queues each
// datagram received and sends each one written. A read takes the next datagram
// and delivers the sender's address as the line read; ASK gives its bytes
// ("data"), its four addresses and ports and the statistics; SET changes where
// the following datagrams go. By default the socket answers whoever sent last;
// with connectionless=off it keeps to the receive_src address and port given.
// A datagram longer than maxreceivesize is cut there and its read answers 343;
// a record longer than a datagram can carry is refused with 343. Every wait of
// the interpreter thread is bounded by the channel's time-out.
// Callers: channels/text_file, channels/channel_control. Interpreter thread; the
// device object is shared with its network thread under the object's lock.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "runtime/channel_block.h"

namespace tv::channels {

inline constexpr int32_t kUdpMaxDatagram = 65507;     // largest IPv4 UDP payload
inline constexpr int kUdpCloseFlushMs = 5000;         // close: queued datagrams may take this long

// udp$open: -1 when the name is not "udp://" (any case); else 0 or 324
// FILEERROR (an address that does not resolve, socket, bind or thread failure;
// the OS error is the channel's last status).
int udp$open(runtime::ChannelBlock* b, std::string_view name);
// udp$read: the next datagram within the time-out; the line is its sender's
// address, empty when none came. 0, or 343 RECEXCEDED for a cut datagram (held
// all the same).
int udp$read(runtime::ChannelBlock* b);
// udp$write: queues one datagram to the current destination. 0; 323 NOTOUTPUT
// (an input-only channel); 315 NOCURREC (no destination); 343 RECEXCEDED (longer
// than a datagram); 301 FILETMO (the send queue stayed full for the time-out).
int udp$write(runtime::ChannelBlock* b, const char* data, int32_t length);
// udp$close: sends what is queued (at most kUdpCloseFlushMs), stops the thread,
// closes the socket and frees the object. 0.
int udp$close(runtime::ChannelBlock* b);
// udp$ask_attribute: "statistics" any time; with a datagram held "data" and the
// eight address and port names (receive ones 322 NOTINPUT on an output-only
// channel, send ones 323 NOTOUTPUT on an input-only one); 315 NOCURREC with none
// held; other names 297 BADATTR.
int udp$ask_attribute(runtime::ChannelBlock* b, std::string_view name, std::string* out);
// udp$set_attribute: receive_src_ipaddress, receive_src_port, receive_dst_port,
// send_src_port (the held datagram's values), send_dst_ipaddress and
// send_dst_port (also where the following writes go). 0, 315, 322, 323, or
// 297 BADATTR (another name, or a port that is not a number in 0..65535).
int udp$set_attribute(runtime::ChannelBlock* b, std::string_view name, std::string_view value);

}  // namespace tv::channels
