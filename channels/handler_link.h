// The handler side of the web server's handler link: a program that opens
// "cgi://NAME" attaches the global pool "TVIIS", opens (or creates) the
// handler channel NAME with 128 slots and takes a reader slot (9 and up). Each
// accept ends the previous request, waits on the request slot 8 for the
// server's next request packet, checks the connection and copies the
// request's variable buffer (EVARBUF) into process memory; output is gathered
// in 32,768-byte pieces and posted to this process's server queue (one of
// slots 0..7, chosen once per process); end of request and close tell the
// server. Packet layouts: common/handler_packet.h.
// Callers: the "cgi://" device (channels/cgi_device.cpp), the request-variable
// lookups (channels/request_variables.h), tests.
// Thread safety: a connection is used by the thread that owns its channel; the
// process's connection list is guarded by its own mutex.
//
// The request cycle (states published into the reader slot, see kStateNames):
//   1. connect: state 0, then 1 (connected);
//   2. accept: 2 waiting; a request taken, its connection checked, its
//      variables loaded: 4; a failed wait, a foreign packet or a dead request: 3;
//   3. during the request: lookups 5..16, output 17..19, control 20..21;
//   4. end of request: 22; close: 23.
// Invariants:
//   (1) every exchange with the server (a question and its reply on the reader
//       slot) first frees a packet already queued there and fails with 208, so
//       a reply that came after its wait expired is never taken for the answer
//       to a new question;
//   (2) every length in a reply is checked against the bytes the packet holds
//       before it is used (common/handler_packet.h), and a chunk may never pass
//       the end of the buffer announced for it;
//   (3) a request whose connection check or variable load fails is ended
//       (type 1) and the accept waits for the next one instead of returning it;
//   (4) every handler of a name waits on the one request slot, whose wake-up
//       event is auto-reset: two requests posted close together may wake only
//       one handler. A handler that takes a request while more are queued
//       wakes the slot again, so an idle handler takes the next one at once
//       instead of at the end of its wait slice (up to 50 ms later).
#pragma once

#include <cstdint>
#include <cstdio>
#include <string_view>

#include "common/handler_packet.h"
#include "common/ipc_channel.h"
#include "common/ipc_packet.h"

namespace tv::channels {

// Statuses (odd is success): 1 success, 2 no memory, 4 the link is shutting
// down, 5 the value did not fit, 6 not connected, 8 not found, 14 bad slot, 16
// time-out, 18 no free reader slot, 206 the variable buffer is not sound, 208 a
// packet was already waiting on the reader slot; others from the IPC layer.
namespace tviis_st {
inline constexpr int OK = 1;
inline constexpr int NOMEM = 2;
inline constexpr int SHUTDOWN = 4;
inline constexpr int TRUNCATED = 5;
inline constexpr int NOTCONNECTED = 6;
inline constexpr int NOTFOUND = 8;
inline constexpr int TIMEOUT = 16;
inline constexpr int NOSLOT = 18;
inline constexpr int UNSOUND = 206;
inline constexpr int LATE = 208;
}  // namespace tviis_st

inline constexpr uint32_t kTviisOutputSize = 32768;       // the gathering buffer
// After this many bytes of a reply's output the handler asks the connection
// check and waits for its answer: the server holds it back while the client
// has not taken the reply (status 7: ask again), so a client that does not
// read makes the handler wait instead of the server keeping the page.
inline constexpr uint32_t kTviisDrainEvery = 1u << 20;
inline constexpr uint32_t kTviisReplyWaitMs = 10000;      // a question's reply
inline constexpr uint32_t kTviisConnectTimeoutField = 60000;
// The largest variable buffer a handler copies: a server announcing more is
// refused (status 2), so a damaged size can never make the handler allocate
// without bound.
inline constexpr uint32_t kTviisMaxEvarbuf = 512u * 1024 * 1024;

// Handler states (stored in the reader slot -- never renumber).
enum TviisState : uint32_t {
  kHsInit = 0, kHsInitDone, kHsAccept, kHsAcceptDone, kHsAcceptErr, kHsGetEnv, kHsGetEnvDone, kHsGetEnvErr,
  kHsGetVar, kHsGetVarDone, kHsGetVarErr, kHsGetForm, kHsGetFormDone, kHsGetFormErr, kHsGetData,
  kHsGetDataDone, kHsGetDataErr, kHsPut, kHsPutDone, kHsPutErr, kHsControl, kHsControlDone, kHsDisconnect,
  kHsClosed,  // 23: after close, no name
};
// The names of states 0..22 ("Init" ... "Disconnect,Close"); null past them.
[[nodiscard]] const char* tviis_state_name(uint32_t state);

// One open "cgi://" channel's connection (process-local).
struct TviisConnection {
  TviisConnection* next;          // the process's list of open connections
  TviisConnection* prev;
  common::IPCCHAN_DEF* channel;   // the handler channel
  common::IPCPKT_DEF* held;       // the packet last received or being prepared, or null
  common::IPCPKT_DEF* spare[2];   // packets kept for the questions sent ahead of a reply, or null
  uint64_t cookie;                // the current request's cookie
  bool has_request;               // a request is open (its cookie is held)
  uint8_t* evarbuf;               // the loaded variable buffer (malloc) or null
  uint32_t slot;                  // the reader slot
  uint32_t connected;             // 1 connected, 0 not
  uint32_t connected_tick;        // ms tick of its last change
  uint32_t state;                 // TviisState
  uint32_t state_tick;            // ms tick of its last change
  uint32_t output_count;          // bytes gathered in output
  uint32_t reply_head;            // TviisReplyHead bits: where the current reply stands
  uint32_t output_unchecked;      // bytes of the reply posted since its last wait for the drain
  int32_t evarbuf_size;           // bytes of evarbuf
  uint32_t accept_timeout;        // last non-zero accept time-out, ms (informational)
  uint8_t output[kTviisOutputSize];
};

// Where a reply stands, record by record (TviisConnection::reply_head). The
// server reads a reply's head line by line, so every record printed into the
// head stays one line: a record holding CR or LF before its own line end (a
// form field printed after "Location: ") refuses the reply.
enum TviisReplyHead : uint32_t {
  kReplyLineStart = 0,  // in the head, at the start of a line
  kReplyInLine = 1,     // bit: in the head, inside a line (a record printed without its line end)
  kReplyPendingCr = 2,  // bit: the last record ended with a CR; the next must be its LF alone
  kReplyBody = 4,       // the head ended with an empty line
  kReplyRefused = 8,    // a head record held a line end: the request ends with status 500
};
// The step of one record: whether it may go out. `line_end` says that a line
// end follows the record's bytes; a record printed without one may end with
// its own CR LF, LF or CR (whose LF then comes as a record of its own, as
// PRINT X$; CHR$(13); CHR$(10); prints it). A line end anywhere else in a
// head record refuses the reply, and a refused reply takes nothing more.
[[nodiscard]] bool tviis_reply_head_step(uint32_t* state, std::string_view bytes, bool line_end);

// The handler name and options of a "cgi://" text (the part after "cgi://").
struct CgiUrl {
  char name[64];     // up to "?" or the end, cut to 63 characters
  int32_t timeout;   // "timeout": the number; 5 when not a number; 20 when absent
  int32_t wait;      // "wait" 1 (0 when written with a value), "nowait" 0; 1 by default
};
// tviis$parse_cgi_url: fills *url and makes the name the IPC layer's current
// channel name.
void tviis$parse_cgi_url(std::string_view text, CgiUrl* url);

// tviis$attach_pool / tviis$detach_pool: the process's IPC context.
[[nodiscard]] int tviis$attach_pool();
void tviis$detach_pool();
// The process's IPC context, null before the first attach (tests, dumps).
[[nodiscard]] common::IPCCTX_DEF* tviis_context();

// tviis$connect: a new connection on the handler channel named by the current
// channel name (tviis$parse_cgi_url). 1 with *out, else the status (18 when
// every reader slot is taken) with *out null.
[[nodiscard]] int tviis$connect(TviisConnection** out);
// tviis$accept_request: ends any open request and waits up to timeout_ms (0:
// a few immediate tries) for the next; on success its variables are loaded.
// 1, 6, 16, 4 or the wait's status.
[[nodiscard]] int tviis$accept_request(TviisConnection* c, uint32_t timeout_ms);
// tviis$end_request: flushes the output and sends end of request. 1 or 6.
int tviis$end_request(TviisConnection* c);
// tviis$write_record: flags bit 0 appends "\r\n", bit 1 flushes. 1, 6 or the
// failing status.
[[nodiscard]] int tviis$write_record(TviisConnection* c, uint32_t length, const char* bytes, uint32_t flags);
// tviis$flush_output: the gathered output as one packet. 1 or the status.
[[nodiscard]] int tviis$flush_output(TviisConnection* c);
// tviis$check_connection: 1 while the server still serves the request; 6,
// 208, 16 or the server's status.
[[nodiscard]] int tviis$check_connection(TviisConnection* c);
// tviis$load_variables: fetches and checks the request's variable buffer. 1,
// 2, 6, 16, 206, 208.
[[nodiscard]] int tviis$load_variables(TviisConnection* c);
// tviis$request_variables: asks the server to add a code range to the buffer,
// then reloads it.
[[nodiscard]] int tviis$request_variables(TviisConnection* c, uint16_t first, uint16_t last);
// tviis$close: ends the request without flushing what is gathered (see the
// .cpp), releases the reader slot and frees the connection. c may be null.
void tviis$close(TviisConnection* c);
// tviis$dump_connections: the diagnostic dump of every handler channel.
void tviis$dump_connections(std::FILE* stream);
// tviis$channel_at: the n-th channel of the pool; 10 past the end.
[[nodiscard]] int tviis$channel_at(uint32_t n, common::IPCCHAN_DEF** chan);

// Sets a connection's state with its tick and publishes both into its slot.
void tviis_set_state(TviisConnection* c, uint32_t state);

}  // namespace tv::channels
