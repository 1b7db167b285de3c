// The record-file service's machine-wide memory "KdxX_GBLMEM": 4096 command
// buffers of 2048 bytes, the free-buffer queue, four command queues read by the
// service and 2048 numbered wait queues on which requesters receive answers; the
// command buffer and its bodies, which are also the network payload; the request
// primitives the engine uses and the serving primitives of kdxx_service.
// Callers: the engine's remote open, close and lock (a node that is not the
// file's master), the service program, its lock table and transport.
// Thread/process safety: every queue carries its own spin lock; the allocation
// map and queue creation are guarded by the global lock; attach runs once per
// process (guarded).
//
// Byte order: little-endian throughout; every layout below is byte-exact.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/rcrelquelock.h"
#include "common/rcspinlock.h"
#include "common/rcsync.h"
#include "common/rcwaitqueue.h"
#include "common/run_identity.h"
#include "kdx/recptr.h"
#include "kdx/status.h"
#include "platform/life_mark.h"

namespace tv::kdx {

using common::OSRUNID_DEF;
using common::RCRELQUEENT_DEF;
using common::RCSPINLOCK_DEF;
using common::RCWAITQUE_DEF;
using common::RcWaitQueHandle;

// ---- Command buffer -----------------------------------------------------------
inline constexpr uint32_t kKdxxCommVersion = 0x01000000;
inline constexpr size_t kKdxxBufBytes = 2048;
inline constexpr size_t kKdxxHeaderBytes = 72;
inline constexpr int32_t kKdxxFileBufsize = 457;
inline constexpr int32_t kKdxxLockBufsize = 112;
inline constexpr int32_t kKdxxNoticeBufsize = 2048;

// Command types (stored on the wire — never renumber).
enum : uint16_t { KDXX_CMD_OPEN = 1, KDXX_CMD_CLOSE = 2, KDXX_CMD_LOCK = 3, KDXX_CMD_NOTICE = 4 };
// Network roles.
enum : uint16_t { KDXX_NET_LOCAL = 0, KDXX_NET_REQUEST = 1, KDXX_NET_REPLY = 2 };

struct alignas(8) KDXX_COMM_BUF_DEF {
  RCRELQUEENT_DEF link;    // 0: queue links while the buffer sits in a queue
  OSRUNID_DEF runid;       // 16: pid, tid, cluid (node identity, 0 none), reserved 0
  uint64_t this_struct;    // 32: the sender's own address of a network request; echoed in the reply
  uint64_t reserved40;     // 40: 0
  int32_t bufsize;         // 48: bytes that carry meaning, header included (457, 112, 2048)
  uint32_t comm_version;   // 52: 0x01000000
  int32_t cmdseqnum;       // 56: the taking process's count of buffers taken, 1 first
  int32_t waitquenum;      // 60: wait queue (0-2047) of the reply
  int32_t status;          // 64: bit 0 success/granted; 0 refused; even values engine statuses
  uint16_t cmdtype;        // 68: KDXX_CMD_*
  uint16_t netcmdtype;     // 70: KDXX_NET_*
  uint8_t body[1976];      // 72: by cmdtype
};
static_assert(sizeof(KDXX_COMM_BUF_DEF) == 2048);
static_assert(offsetof(KDXX_COMM_BUF_DEF, runid) == 16 && offsetof(KDXX_COMM_BUF_DEF, this_struct) == 32);
static_assert(offsetof(KDXX_COMM_BUF_DEF, bufsize) == 48 && offsetof(KDXX_COMM_BUF_DEF, comm_version) == 52);
static_assert(offsetof(KDXX_COMM_BUF_DEF, cmdseqnum) == 56 && offsetof(KDXX_COMM_BUF_DEF, waitquenum) == 60);
static_assert(offsetof(KDXX_COMM_BUF_DEF, status) == 64 && offsetof(KDXX_COMM_BUF_DEF, cmdtype) == 68);
static_assert(offsetof(KDXX_COMM_BUF_DEF, netcmdtype) == 70 && offsetof(KDXX_COMM_BUF_DEF, body) == 72);

// Body of open (1) and close (2); offsets from the buffer's start in comments.
struct KDXX_CMD_FILE_DEF {
  uint64_t open;           // 72: the service's open entry (answer of an open; names it in a close)
  uint64_t remote_open;    // 80: the master's open entry for this open
  uint64_t connection;     // 88: 0
  char filename[256];      // 96: NUL-terminated
  char fileid[64];         // 352: "%08X%08X%08X" device, inode low, inode high; NUL-terminated
  uint8_t openmode;        // 416: the engine's open-mode byte
  char masterip[40];       // 417: address text of the master named by the requester's block, or empty
};
static_assert(offsetof(KDXX_CMD_FILE_DEF, filename) == 96 - 72 && offsetof(KDXX_CMD_FILE_DEF, fileid) == 352 - 72);
static_assert(offsetof(KDXX_CMD_FILE_DEF, openmode) == 416 - 72 && offsetof(KDXX_CMD_FILE_DEF, masterip) == 417 - 72);
static_assert(kKdxxHeaderBytes + offsetof(KDXX_CMD_FILE_DEF, masterip) + 40 == kKdxxFileBufsize);

// Body of a record-lock command (3).
struct KDXX_CMD_LOCK_DEF {
  int32_t cmd;             // 72: 1-7
  int32_t lockstate;       // 76: answer: 0 no holder, 1 waiting / held by another, 2 granted, 4 failed
  uint64_t open;           // 80: the service's open entry of the requester's file
  uint64_t remote_open;    // 88: the master's open entry, when the command travels to the master
  kdxrecptr_def recptr;    // 96: the record
  kdxrecptr_def recptr2;   // 104: 0
};
static_assert(offsetof(KDXX_CMD_LOCK_DEF, open) == 8 && offsetof(KDXX_CMD_LOCK_DEF, recptr) == 24);
static_assert(kKdxxHeaderBytes + sizeof(KDXX_CMD_LOCK_DEF) == kKdxxLockBufsize);

// Body of a cache-block notice (4).
struct KDXX_NOTICE_ENTRY {
  uint32_t block;          // first block
  uint32_t count;          // blocks
  uint8_t bucket_type;
  uint8_t key_number;
  uint8_t zero[6];
};
static_assert(sizeof(KDXX_NOTICE_ENTRY) == 16);
inline constexpr int32_t kKdxxNoticeMax = 119;
struct KDXX_CACHE_NOTICE_DEF {
  char fileid[64];         // 72
  int32_t count;           // 136: 0-119
  int32_t broadcast;       // 140: 1 pass a copy to every other peer; 0 for such a copy
  KDXX_NOTICE_ENTRY entries[119];  // 144
};
static_assert(offsetof(KDXX_CACHE_NOTICE_DEF, count) == 136 - 72 && offsetof(KDXX_CACHE_NOTICE_DEF, entries) == 144 - 72);
static_assert(kKdxxHeaderBytes + sizeof(KDXX_CACHE_NOTICE_DEF) == kKdxxBufBytes);

inline KDXX_CMD_FILE_DEF* kdxx_file_body(KDXX_COMM_BUF_DEF* b) { return reinterpret_cast<KDXX_CMD_FILE_DEF*>(b->body); }
inline KDXX_CMD_LOCK_DEF* kdxx_lock_body(KDXX_COMM_BUF_DEF* b) { return reinterpret_cast<KDXX_CMD_LOCK_DEF*>(b->body); }
inline KDXX_CACHE_NOTICE_DEF* kdxx_notice_body(KDXX_COMM_BUF_DEF* b) {
  return reinterpret_cast<KDXX_CACHE_NOTICE_DEF*>(b->body);
}
// The bufsize a command type carries (0 for an unknown type).
[[nodiscard]] int32_t kdxx_bufsize_of(uint16_t cmdtype);

// ---- Global memory ------------------------------------------------------------
inline constexpr int kKdxxBuffers = 4096;
inline constexpr int kKdxxWaitQueues = 2048;
inline constexpr uint32_t kKdxxGblMagic = 0x4D47584B;   // "KXGM"
inline constexpr uint32_t kKdxxCommMagic = 0x4353584B;  // "KXSC"

struct alignas(8) KDXX_GBLMEM_DEF {
  uint32_t magic;                         // 0: "KXGM", written last by the builder
  uint32_t service_pid;                   // 4: process id of the running service, 0 none
  RCSPINLOCK_DEF lock;                    // 8: the global lock
  RCWAITQUE_DEF free_queue;               // 96: "KdxXLockFreeBufQue", number -2
  RCWAITQUE_DEF cmd_queue[4];             // 312: "KdxXLockSvcCMDQue_%d", number -1
  RCWAITQUE_DEF wait_queue[2048];         // 1176: "KdxXLockCMDQue_%08X", number n
  uint32_t qmap[64];                      // 443544: bit n set while number n is taken
  KDXX_COMM_BUF_DEF buffers[4096];        // 443800
};
static_assert(offsetof(KDXX_GBLMEM_DEF, lock) == 8 && offsetof(KDXX_GBLMEM_DEF, free_queue) == 96);
static_assert(offsetof(KDXX_GBLMEM_DEF, cmd_queue) == 312 && offsetof(KDXX_GBLMEM_DEF, wait_queue) == 1176);
static_assert(offsetof(KDXX_GBLMEM_DEF, qmap) == 443544 && offsetof(KDXX_GBLMEM_DEF, buffers) == 443800);
static_assert(sizeof(KDXX_GBLMEM_DEF) == common::kKdxxGblmemBytes);

// The service's life mark lies past the structure, in the view's spare pages
// (zeroed by the builder with the rest): the service holds it while it runs.
inline constexpr size_t kKdxxLifeOffset = (common::kKdxxGblmemBytes + 63) & ~size_t(63);
static_assert(kKdxxLifeOffset + sizeof(platform::LifeMark) <= common::kKdxxGblmemBytes + 4 * 4096);
inline platform::LifeMark* kdxx_life_mark(KDXX_GBLMEM_DEF* g) {
  return reinterpret_cast<platform::LifeMark*>(reinterpret_cast<uint8_t*>(g) + kKdxxLifeOffset);
}

// The per-process communication record.
struct KDXX_COMM_DEF {
  uint32_t attached;                      // "KXSC" once attached
  uint32_t spare;
  OSRUNID_DEF runid;                      // owner identity of every queue this process creates
  common::KdxxGblmem section;
  KDXX_GBLMEM_DEF* gbl;                   // null while not attached
  RcWaitQueHandle free_queue;
  RcWaitQueHandle cmd_queue[4];
};

// This process's communication record.
[[nodiscard]] KDXX_COMM_DEF* kdxx_comm();

// Wait bounds: a requester waits for a buffer or an answer while the service
// lives, checking every kKdxxLiveCheckMs; with no service it gives up (118).
inline constexpr uint32_t kKdxxLiveCheckMs = 1000;
// A requester spins this long for a buffer before it sleeps.
inline constexpr uint32_t kKdxxSpinUs = 100;

// How long a thread of a round trip looks for its next message before it
// sleeps, yielding the processor between looks. Waking a sleeper costs more
// than the work of a hop (on a virtual machine, waking an idle processor
// alone took 40-200 us in a scheduler trace), and a thread that yields lets
// the thread it just woke run at once on its processor (a spin without yields
// kept such a thread waiting for the whole spin). A requester polls for its
// answer this long every time; the service's command loop and receivers poll
// as KdxxAdaptivePoll says: a thread whose messages come in a stream (many
// requesters) keeps polling, one whose next message is a whole round trip
// away (one requester, an idle service) soon sleeps at once.
inline constexpr uint32_t kKdxxAnswerPollUs = 200;
inline constexpr uint32_t kKdxxServicePollUs = 100;

// One thread's poll before it sleeps. A poll that ends asleep halves the next
// one, down to none after 8; one that catches its message gives back the whole.
// Once down to none, every 16th wait polls whole again, so a stream that began
// meanwhile is found. Not thread-safe: one per thread (or per receiver).
class KdxxAdaptivePoll {
 public:
  explicit constexpr KdxxAdaptivePoll(uint32_t full_us) : full_us_(full_us) {}
  [[nodiscard]] uint32_t next_us() {
    if (halvings_ < kMaxHalvings) return full_us_ >> halvings_;
    return ++waits_ % 16 == 0 ? full_us_ : 0;
  }
  void ended(bool caught) {
    if (caught) {
      halvings_ = 0;
    } else if (halvings_ < kMaxHalvings) {
      ++halvings_;
    }
  }

 private:
  static constexpr uint32_t kMaxHalvings = 8;
  uint32_t full_us_;
  uint32_t halvings_ = 0;
  uint32_t waits_ = 0;
};

// ---- Requesting side ------------------------------------------------------------
// Attaches (building the memory when first); true when attached. Once per process.
[[nodiscard]] bool kdxx_comm_attach();
// Lowest free wait-queue number into *h; false when all 2048 are taken.
[[nodiscard]] bool kdxx_waitque_alloc(RcWaitQueHandle* h);
// Detaches h; the last attachment frees the number. Nothing for an empty handle.
void kdxx_waitque_release(RcWaitQueHandle* h, int32_t number);
// A zeroed, stamped buffer, waiting while none is free and the service lives;
// null when no service runs (after a check) or not attached.
[[nodiscard]] KDXX_COMM_BUF_DEF* kdxx_get_free_buffer();
// Appends to command queue 0 and wakes the service.
bool kdxx_send_command(KDXX_COMM_BUF_DEF* b);
// The next buffer of h's queue, waiting while the service lives; null when the
// service is gone (checked every kKdxxLiveCheckMs).
[[nodiscard]] KDXX_COMM_BUF_DEF* kdxx_wait_buffer(RcWaitQueHandle* h);
void kdxx_free_buffer(KDXX_COMM_BUF_DEF* b);
// True while a service process is registered and alive.
[[nodiscard]] bool kdxx_service_alive();
// A master's open of a named node is guarded by its node's service: the
// generation of the service's life mark while a service holds it (attached
// first), 0 when no service runs. kdxx_service_guard_holds(gen) is one load
// of the mark: false once that service died (the kernel marks it before the
// process's sockets and locks go), ended, or gave up a master role
// (kdxx_service_renew), or another service took its place.
[[nodiscard]] uint32_t kdxx_service_guard();
[[nodiscard]] bool kdxx_service_guard_holds(uint32_t gen);
// True when b is one of the 4096 buffers of the attached memory (start aligned).
[[nodiscard]] bool kdxx_is_buffer(const void* b);

// ---- Serving side -------------------------------------------------------------------
// Registers this process as the machine's service (false when another lives).
// It takes the life mark in the calling thread, which must live as long as
// the service; the unregister ends it.
[[nodiscard]] bool kdxx_service_register();
void kdxx_service_unregister();
// The service lost a master role while it lives: every program of its node
// guarded by it loses its opens (they took record locks as the master's).
void kdxx_service_renew();
// Next buffer of command queue n, waiting at most ms (null on time-out).
[[nodiscard]] KDXX_COMM_BUF_DEF* kdxx_cmdque_get(int n, uint32_t ms);
// The same, polling first as `poll` says (and telling it what came of it).
[[nodiscard]] KDXX_COMM_BUF_DEF* kdxx_cmdque_get_polled(int n, uint32_t ms, KdxxAdaptivePoll* poll);
// Next buffer of command queue n if one is there, without waiting.
[[nodiscard]] KDXX_COMM_BUF_DEF* kdxx_cmdque_try_get(int n);
// Append to command queue 0 (or n), or insert at its head; true when a reader slept.
bool kdxx_cmdque_put(KDXX_COMM_BUF_DEF* b);
bool kdxx_cmdque_put_to(int n, KDXX_COMM_BUF_DEF* b);
bool kdxx_cmdque_put_head(KDXX_COMM_BUF_DEF* b);
// Sets command queue n's event (a reader sleeping on it looks again).
void kdxx_cmdque_wake(int n);
// Delivers an answered buffer to its wait queue: 1, or 0 when waitquenum is out
// of range or the queue cannot be attached (the buffer then goes to the free queue).
int kdxx_reply(KDXX_COMM_BUF_DEF* b);
int kdxx_reply_status(KDXX_COMM_BUF_DEF* b, bool granted);
// The reply handle of number n, attached on first use; null outside 0-2047.
[[nodiscard]] RcWaitQueHandle* kdxx_waitque_handle(int n);
// Detaches every handle of this process; the shared queues stay.
void kdxx_comm_detach();

// Name of wait queue n: "KdxXLockCMDQue_" and eight upper-case hex digits.
void kdxx_waitque_name(int n, char out[32]);

}  // namespace tv::kdx
