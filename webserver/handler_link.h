// Inside webserver/: requests handed to handler programs over the handler link
// (the global pool "TVIIS"), the extension block and connection handles through
// which a request's variables and output are reached, and the server variables.
// Callers: server.cpp (the dispatch hook and shutdown), handler_link.cpp,
// server_vars.cpp, conn_handles.cpp, tests.
// Thread safety: the handle table takes its own lock; an ExtContext is shared
// by the worker that waits on it and the handler-link threads, under its lock
// (its connection is valid only while `open` is true, read under that lock).
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "common/handler_packet.h"
#include "webserver/internal.h"

namespace tv::webserver {

// ---- connection handles ---------------------------------------------------------------
// A handle is the slot number (20 bits, over chunks of 4096 slots) with a
// generation count above it: freeing a slot adds 0x100000, so an old handle
// stops matching. Lookups: 440 "No Such Handle" (0 or beyond the table), 442
// "Invalid Handle" (stale or free).
struct ExtContext;
class ConnHandleTable {
 public:
  // A handle for ctx; 0 when the table is full (2^20 slots).
  [[nodiscard]] uint64_t alloc(std::shared_ptr<ExtContext> ctx);
  // 1 with *ctx, 440 or 442.
  [[nodiscard]] int lookup(uint64_t handle, std::shared_ptr<ExtContext>* ctx);
  // Frees the slot of a live handle: 1, 440 or 442.
  int release(uint64_t handle);
  [[nodiscard]] size_t slots() const;

 private:
  struct Slot {
    uint32_t next_free = 0;  // slot number + 1 of the next free slot; 0 none
    uint64_t handle = 0;
    std::shared_ptr<ExtContext> ctx;
  };
  static constexpr uint32_t kChunk = 4096;
  static constexpr uint64_t kSlotBits = 0xFFFFF;
  static constexpr uint64_t kGeneration = 0x100000;
  mutable std::mutex lock_;
  std::vector<std::unique_ptr<Slot[]>> chunks_;
  uint32_t free_head_ = 0;  // slot number + 1; 0 none
  uint32_t used_ = 0;       // slots ever handed out
};
ConnHandleTable& connection_handles();

// ---- the extension block ----------------------------------------------------------------
// The request's view for the handler side: texts cut out of the request, the
// body bytes and the four routines.
struct ExtensionBlock;
using GetVarFn = bool (*)(uint64_t handle, const char* name, int index, char* buffer, uint32_t* length);
using WriteClientFn = bool (*)(uint64_t handle, const void* bytes, uint32_t* length);
using ReadClientFn = bool (*)(uint64_t handle, void* buffer, uint32_t* length);
using ServerSupportFn = bool (*)(uint64_t handle, uint32_t code, uint32_t* status);
struct ExtensionBlock {
  uint32_t size = 192;
  uint32_t version = 0x00060000;
  uint64_t conn_handle = 0;
  uint32_t http_status = 0;
  char log_text[80] = {};
  std::string method, query, path_info, translated, script;
  uint32_t total_bytes = 0;      // the Content-Length
  uint32_t available_bytes = 0;  // body bytes received, at most the total
  const char* data = nullptr;    // the body
  std::string content_type;
  GetVarFn get_var = nullptr;
  WriteClientFn write_client = nullptr;
  ReadClientFn read_client = nullptr;
  ServerSupportFn server_support = nullptr;
};

// One output of the handler waiting for the worker.
struct WorkItem {
  std::string data;  // kind 1
  int kind;          // 1 write data, 2 request done
  uint32_t sequence;
};

// Handler states of a connection (diagnostics).
enum HandlerState : int {
  kHsStarting = 1, kHsStarted = 2, kHsStartFailed = 3, kHsLookup = 4, kHsLookupDone = 5, kHsReading = 6,
  kHsReadDone = 7, kHsWriting = 8, kHsWriteQueued = 9, kHsSupport = 10, kHsSupportDone = 11,
};

// The reply of a request answered off the thread that read it (handler_link.cpp).
struct AsyncReply;

// What the handler side of the server shares with the worker of one request
// (or, for a request answered off its reading thread, with the thread that
// writes its reply: then `async` is set and no worker waits).
struct ExtContext {
  HttpConnection* conn = nullptr;  // valid while open
  const Request* req = nullptr;    // valid while open
  ExtensionBlock ecb;
  std::mutex lock;
  std::condition_variable wake;
  std::vector<WorkItem> items;     // under lock (a deque would allocate twice per request, even empty)
  uint32_t next_sequence = 1;      // under lock
  size_t items_high = 0;           // under lock
  bool open = true;                // under lock: the worker still waits
  uint32_t end_status = 1;         // under lock: the handler's status at the request's end
  int error_http = 0;              // under lock: the HTTP code to answer instead (500, 502, 504)
  int handler_state = 0;
  uint64_t start_ms = 0;
  size_t read_position = 0;        // under lock: body bytes read through the block
  size_t queued_bytes = 0;         // under lock: output bytes in items
  std::shared_ptr<AsyncReply> async;  // set before the request is posted, then fixed
};

// The routines of the block. REQUIRES nothing: each resolves its handle (false
// with the system error of 380 when it cannot) and takes the context's lock.
// write_client queues the bytes for the worker; server support with code 4
// (done with the session) queues the end with *status; read_client gives the
// body bytes not read yet.
inline constexpr uint32_t kSupportDone = 4;
// The request of a handle with its lock taken into *held: null, with error 380
// set for this thread, when the handle is unknown or its request has ended.
[[nodiscard]] std::shared_ptr<ExtContext> webserver_open_request(uint64_t handle, std::unique_lock<std::mutex>* held);
bool http_ext_write_client(uint64_t handle, const void* bytes, uint32_t* length);
bool http_ext_serv_support_func(uint64_t handle, uint32_t code, uint32_t* status);
bool webserver_read_client(uint64_t handle, void* buffer, uint32_t* length);

// Fills the block of a request and gives it a handle. 1, or 2 when the table is full.
[[nodiscard]] int webserver_make_extension_block(HttpConnection* c, const Request& r, const std::string& script,
                                                 const std::string& path_info, std::shared_ptr<ExtContext>* out);

// ---- server variables (server_vars.cpp) -----------------------------------------------------
// The value of a variable by name (or by table index when index != -1): its
// internal status (odd success; 9 shutdown requested), the value in *value.
// REQUIRES: ctx->lock held and ctx->open.
[[nodiscard]] int variable_value(ExtContext* ctx, const char* name, int index, std::string* value);
bool http_ext_get_var(uint64_t handle, const char* name, int index, char* buffer, uint32_t* length);
// The last system error a callback set on this thread.
[[nodiscard]] int ext_last_error();
void ext_set_error(int status);

// Builds the EVARBUF of a request: codes 1..18, form fields of the query and
// body, the registered ranges. REQUIRES: ctx->lock held and ctx->open.
void webserver_build_evarbuf(ExtContext* ctx, common::EvarbufWriter* out);
// Appends the variables of a code range to a request's EVARBUF and registers
// the range for later requests. REQUIRES: ctx->lock held and ctx->open.
void webserver_register_range(ExtContext* ctx, uint16_t first, uint16_t last, common::EvarbufWriter* out);
// The form fields of a body by content type (URL-encoded or multipart) and of
// a query: 1, or 202/204 for a malformed multipart body (fields made so far stay).
int form_fields_urlencoded(std::string_view text, common::EvarbufWriter* out);
int form_fields_multipart(std::string_view body, std::string_view boundary, common::EvarbufWriter* out);
// The EVARBUF printout of the handler dump.
void webserver_print_evarbuf(std::string* out, const uint8_t* buf, size_t size);

// ---- the handler link (handler_link.cpp) ---------------------------------------------------
// The dispatch hook: answers the request when it is a handler request (a path
// under "/scripts/tviis.dll/" or "/~/", or a ".tvsrc"/".tvrun" file named after
// a channel with a handler attached). False when it is not one; *keep then
// untouched.
[[nodiscard]] bool handler_dispatch(HttpConnection* c, Request& r, bool* keep);
// Whether a path is one handler_dispatch takes by its prefix (it then needs a worker).
[[nodiscard]] bool handler_path(const std::string& path);
// 1 when a ready channel of that name has a handler attached; 6 none, 182 not ready.
[[nodiscard]] common::Status webserver_handler_ready(const std::string& name);
// Ends the link's threads (server shutdown).
void handler_link_shutdown();
// Link counters for the variables 238 to 240.
struct LinkCounters {
  std::atomic<uint64_t> evarbuf_failed_twice{0};
  std::atomic<uint64_t> evarbuf_validations{0};
  std::atomic<uint64_t> evarbuf_validation_failures{0};
};
LinkCounters& link_counters();
// The handler dump of a handler's requests (variable "TVIIS_HANDLER_LOG_").
void webserver_handler_dump(const std::string& name, std::string* out);

}  // namespace tv::webserver
