// The debugger link: one local message socket (the platform's named pipe)
// named "tarvex_dbg_<pid as 8 hex digits>" in the per-user runtime folder,
// mode 0600, served by one link thread. Texts in both directions are
// NUL-terminated; one socket message may hold several. A peer must send "OK"
// (answered "OK") before its JSON requests are taken; a text that looks like
// JSON but is cut is answered "RESEND". Parsed requests wait on the request
// list for the interpreter thread; replies and events wait on the write queue.
//
// Threads (invariants):
//  (1) Only the link thread does socket I/O, framing and parsing; it alone
//      writes `state` after start-up.
//  (2) One mutex guards the write queue, the request list and the notices; it
//      is never held across I/O, a wait or parsing.
//  (3) Any thread may queue a text; only the interpreter thread takes requests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "debugger/messages.h"

namespace tv::debugger {

// Link states.
inline constexpr uint32_t kLinkNotStarted = 0;
inline constexpr uint32_t kLinkRunning = 1;      // thread runs, no peer
inline constexpr uint32_t kLinkWaiting = 2;      // waiting for a peer
inline constexpr uint32_t kLinkConnected = 3;    // peer connected
inline constexpr uint32_t kLinkBroken = 0x80000000u;
inline constexpr uint32_t kLinkEnded = 0x20000000u;

// The largest message read from a peer (bytes, its NULs included); a longer
// one is dropped with a notice.
inline constexpr size_t kLinkReadMax = 131072;

// ---- Framing (pure; the link thread runs it on each received message) -----------
struct FrameAction {
  enum Kind { kAnswerOk, kResend, kRequest } kind;
  std::string text;  // kRequest: the JSON text
};
// dbg$split_frames: the actions for one received message, in order; sets
// `handshake` when the message holds the exact text "OK".
std::vector<FrameAction> dbg$split_frames(std::string_view message, bool& handshake);

// ---- The link ---------------------------------------------------------------------
// dbg$pipe_start: makes the socket and starts the link thread (once); true
// when the link runs. Failure leaves the state 0 and a notice says why.
bool dbg$pipe_start();
// The socket's path (empty before a successful start).
std::string dbg$socket_path();
uint32_t dbg$link_state();
bool dbg$started();
// dbg$queue_write: queues a text for the peer; false (dropped) unless connected.
bool dbg$queue_write(std::string_view text);
// dbg$send_message: the message's JSON text, queued.
bool dbg$send_message(Debugger_Message& message);
// dbg$take_request: the oldest request, or null (also while not connected).
std::unique_ptr<Debugger_Message> dbg$take_request();
// Puts a request back at the head of the list.
void dbg$put_back_request(std::unique_ptr<Debugger_Message> message);
bool dbg$requests_pending();
// A descriptor that is readable while requests are pending (for poll).
int dbg$request_event_fd();
// dbg$wait_connected: waits without limit until connected or the thread ended.
uint32_t dbg$wait_connected();
// dbg$wait_request: true when a request is pending; false once not connected.
// Waits at most `ms` milliseconds for one (then answers pending or not).
bool dbg$wait_request(int ms);
bool dbg$write_queue_empty();
// Lines the link thread has for the console (framing errors, refused peers).
std::vector<std::string> dbg$take_notices();
// Drops the current peer; the link waits for the next one.
void dbg$request_disconnect();
// Whether a peer has connected since the start.
bool dbg$ever_connected();
// dbg$pipe_request_stop: TERMINATE to a connected peer and up to 500 ms for
// it to leave, then the thread is told to end. dbg$pipe_stop: ends the thread
// and waits for it; removes the socket file.
void dbg$pipe_request_stop();
void dbg$pipe_stop();

}  // namespace tv::debugger
