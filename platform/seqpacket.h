// Local message sockets (AF_UNIX SOCK_SEQPACKET) in the per-user runtime
// folder: the Linux form of a named pipe. The debugger link listens on one;
// a peer of another user is refused through SO_PEERCRED. Each call is a thin
// system call wrapper; any thread may call them on its own descriptors.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/socket.h"

namespace tv::platform {

// The per-user runtime folder: $XDG_RUNTIME_DIR/tarvex when XDG_RUNTIME_DIR is
// an absolute path, else the per-user temporary folder (user_temp_folder).
// Made with mode 0700 when missing; EPERM when it exists but is not a folder
// owned by the user with mode 0700. 0 or the errno; the path ends in "/".
[[nodiscard]] int runtime_folder(std::string* out);

// Binds a listening SOCK_SEQPACKET socket at `path` (an old socket file of the
// same name is removed first; any other kind of file there is refused with
// EEXIST), mode 0600, backlog 1, close-on-exec and non-blocking. 0 and the
// descriptor, or the errno (ENAMETOOLONG for a path longer than sun_path).
[[nodiscard]] int seqpacket_listen(const std::string& path, int* fd_out);

// Accepts one peer (non-blocking, close-on-exec). 0 and the descriptor;
// EAGAIN when none waits; another errno on failure.
[[nodiscard]] int seqpacket_accept(int listen_fd, int* fd_out);

// Connects to the socket at `path` (blocking). 0 and the descriptor, or the errno.
[[nodiscard]] int seqpacket_connect(const std::string& path, int* fd_out);

// True when the connected peer runs as the same effective user as this
// process (SO_PEERCRED); false when it does not or the check fails.
[[nodiscard]] bool seqpacket_peer_is_own_user(int fd);

// Receives one message into buf (at most cap bytes). 0 and in *got the full
// length of the message (larger than cap when it was cut: MSG_TRUNC); EAGAIN
// when none is waiting; another errno on failure. A peer that closed gives 0
// with *got 0, as a zero-length message does.
[[nodiscard]] int seqpacket_receive(int fd, char* buf, size_t cap, size_t* got);

// Sends one message of n bytes (no SIGPIPE; waits while the socket is full).
// 0 or the errno (EMSGSIZE for a message larger than the send buffer).
[[nodiscard]] int seqpacket_send(int fd, const char* data, size_t n);

// Raises the send buffer so that messages of `bytes` fit. 0 or the errno.
[[nodiscard]] int seqpacket_set_send_buffer(int fd, int bytes);

// An event descriptor (eventfd, non-blocking) for waking a poll loop.
[[nodiscard]] int wake_event_create(int* fd_out);
void wake_event_signal(int fd);
void wake_event_clear(int fd);

// Waits until one of fds[0..n) is readable or timeout_ms passes (-1: no
// limit). Sets bit i of *ready for each readable (or hung-up) descriptor; a
// negative descriptor is skipped. 0, or the errno (EINTR is retried).
[[nodiscard]] int wait_readable(const int* fds, int n, int timeout_ms, uint32_t* ready);

// Removes a socket file (descriptors close with socket_close, socket.h).
void socket_file_remove(const std::string& path);

}  // namespace tv::platform
