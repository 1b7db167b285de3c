// Non-blocking TCP sockets for the network devices: listen, accept, connect with
// a time-out, send and receive without waiting, poll over several sockets, and a
// wake-up descriptor that ends a poll from another thread. IPv6 and IPv4 alike:
// a listener on all addresses takes both (dual stack where the host allows it),
// and address texts are either form ("::1", "127.0.0.1"; an IPv4 peer of a dual
// stack listener reads as its dotted IPv4 text).
// Callers: channels/tcp_device. Thread-safe; no state. Every call answers 0 or
// an errno value.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace tv::platform {

// Listens on all addresses (address empty or null) or on one address text, at
// port (0: the system picks one). *fd_out is non-blocking; *port_out the port
// bound. backlog is the listen queue.
[[nodiscard]] int tcp_listen(const char* address, uint16_t port, int backlog, int* fd_out, uint16_t* port_out);

// Takes one waiting connection: 0 with a non-blocking *fd_out and the peer's
// address text, EAGAIN when none waits.
[[nodiscard]] int tcp_accept(int listen_fd, int* fd_out, std::string* peer_out);

// Connects to a numeric address text (IPv4 or IPv6, brackets allowed) or a host
// name (resolved by the system's resolver, which may block while it works) at
// port, waiting at most timeout_ms for the connection. 0 with a non-blocking
// *fd_out; ETIMEDOUT, ECONNREFUSED, EINVAL (no such address), or another errno.
[[nodiscard]] int tcp_connect(const char* address, uint16_t port, int timeout_ms, int* fd_out,
                              std::string* peer_out);

// The same from the local address `local` (numeric, of the same family as
// `address`, which is numeric too): the connection's source address is that
// one, whatever the routing would pick. EINVAL for a non-numeric or mixed pair;
// EADDRNOTAVAIL when `local` is not an address of this machine.
[[nodiscard]] int tcp_connect_from(const char* local, const char* address, uint16_t port, int timeout_ms,
                                   int* fd_out, std::string* peer_out);

// Sends what the socket takes now: 0 with *sent (may be 0 when the peer's
// window is full: EAGAIN is not an error here), or errno (EPIPE: the peer is
// gone; no SIGPIPE is raised).
[[nodiscard]] int socket_send(int fd, const void* data, size_t length, size_t* sent);
// The same for two pieces sent as one (first, then second; sendmsg), so a
// record and its line end need not be joined into a copy first. *sent counts
// the bytes of both.
[[nodiscard]] int socket_send_two(int fd, const void* first, size_t first_length, const void* second,
                                  size_t second_length, size_t* sent);

// Receives what is there: 0 with *got (0 means the peer ended the stream),
// EAGAIN when nothing waits, or errno.
[[nodiscard]] int socket_receive(int fd, void* buffer, size_t room, size_t* got);

void socket_close(int fd);

// A non-blocking datagram socket bound to port (0: any) on every address (IPv6
// taking IPv4 too where the host allows it), address reuse on.
[[nodiscard]] int udp_open(uint16_t port, int* fd_out, uint16_t* port_out);

// Sends one datagram to a numeric address text at port. 0 with *sent (0 when
// the socket's buffer is full), EINVAL for an address that is not numeric,
// EMSGSIZE for a datagram too long, or errno.
[[nodiscard]] int udp_send_to(int fd, const char* address, uint16_t port, const void* data, size_t length,
                              size_t* sent);

// Receives one datagram: 0 with *got bytes (at most room) and *length its whole
// length (more than room when it was cut), the sender's address text and port;
// EAGAIN when none waits.
[[nodiscard]] int udp_receive_from(int fd, void* buffer, size_t room, size_t* got, size_t* length,
                                   std::string* peer, uint16_t* peer_port);

// One descriptor of a poll: events and revents are kPoll* bits.
struct PollItem {
  int fd;
  uint16_t events;
  uint16_t revents;
};
enum : uint16_t { kPollIn = 1, kPollOut = 2, kPollError = 4, kPollHangUp = 8 };

// Waits until an item is ready or timeout_ms passes (-1: no limit, which the
// network devices never use). 0 with the revents set (all 0 on a time-out).
[[nodiscard]] int poll_items(PollItem* items, size_t count, int timeout_ms);

// A wake-up descriptor (eventfd): wake_signal makes a poll on it return;
// wake_drain clears it.
[[nodiscard]] int wake_create(int* fd_out);
void wake_signal(int fd);
void wake_drain(int fd);

}  // namespace tv::platform
