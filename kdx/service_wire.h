// The record-file services' network message: a 40-byte header (protocol
// "1001", length, sequence, timestamp), the first bufsize bytes of a command
// buffer, and an 8-byte trailer repeating the timestamp; building one, reading
// a byte stream back into messages (several per segment, or one across many),
// the checks a received payload must pass, and the shared-key proof that a
// peer must give before it is served.
// Callers: the service's connection threads and its tests. Thread-safety: a
// reader belongs to one connection's receive thread; the rest has no state.
//
// Receive rules (code cites these numbers):
//  (1) An iosize outside 160-2096 loses the framing: the connection ends.
//  (2) A message whose protocol is not "1001", whose timestamp is 0 or whose
//      trailer differs from its timestamp is counted invalid and dropped; the
//      connection stays.
//  (3) A payload whose bufsize is not iosize - 48 or not its cmdtype's, whose
//      notice count is over 119, or whose text field lacks its NUL is counted
//      invalid and dropped.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "kdx/cache_section.h"
#include "kdx/service_comm.h"

namespace tv::kdx {

struct INETIOBUF_DEF {
  uint64_t next;        // 0: sender's own list link; 0 on the wire
  uint64_t prev;        // 8: 0 on the wire
  char protocol[4];     // 16: "1001"
  int32_t iosize;       // 20: 40 + bufsize + 8
  int32_t sequence;     // 24: the sender's message counter, 1 first
  uint32_t reserved1;   // 28: 0
  uint64_t timestamp;   // 32: 100-ns units; never 0
};
static_assert(sizeof(INETIOBUF_DEF) == 40);
static_assert(offsetof(INETIOBUF_DEF, protocol) == 16 && offsetof(INETIOBUF_DEF, iosize) == 20);
static_assert(offsetof(INETIOBUF_DEF, sequence) == 24 && offsetof(INETIOBUF_DEF, timestamp) == 32);

inline constexpr int32_t kInetMinIosize = 48 + kKdxxLockBufsize;   // 160
inline constexpr int32_t kInetMaxIosize = 48 + kKdxxNoticeBufsize; // 2096

// Builds the message of b (its bufsize bytes) into out (room >= 48 + bufsize):
// the byte count, or 0 when bufsize is outside 112-2048.
[[nodiscard]] size_t inet_build_message(const KDXX_COMM_BUF_DEF* b, int32_t sequence, uint64_t timestamp,
                                        uint8_t* out, size_t room);

// Checks a payload as rule (3) does; null when it passes, else why not.
[[nodiscard]] const char* inet_payload_problem(const KDXX_COMM_BUF_DEF* payload, int32_t iosize);

// A connection's stream of received bytes, cut into messages.
class InetReader {
 public:
  enum class Result { kNeedMore, kMessage, kInvalid, kFramingLost };
  // Appends received bytes (at most room() at a time; either call first
  // moves what is left to the front).
  uint8_t* space() {
    compact();
    return buf_ + have_;
  }
  [[nodiscard]] size_t room() {
    compact();
    return sizeof buf_ - have_;
  }
  void received(size_t n) { have_ += n; }
  // The next message: kMessage with the payload copied into *out (zeroed past
  // its bufsize), kInvalid (dropped; *why says what), kFramingLost (rule (1)),
  // or kNeedMore.
  [[nodiscard]] Result next(KDXX_COMM_BUF_DEF* out, const char** why);
  uint32_t invalid = 0;       // messages dropped by rules (2) and (3)
  uint32_t received_ok = 0;   // messages passed

 private:
  void compact();
  // Room for one receive to take some hundred lock messages (gathered sends).
  uint8_t buf_[16 * kInetMaxIosize]{};
  size_t start_ = 0;  // the next message's first byte
  size_t have_ = 0;   // end of the bytes received
};

// ---- Peer proof -------------------------------------------------------------------
// Both sides send a 16-byte random challenge; each answers the other's with
// HMAC-SHA256(key, label | challenge received | challenge sent), the label
// telling the connecting side ("KXC1") from the accepting side ("KXA1") so an
// answer cannot be reflected. Compared in constant time.
inline constexpr size_t kInetChallengeBytes = 16;
inline constexpr size_t kInetProofBytes = 32;
[[nodiscard]] bool inet_proof(const std::string& key, bool connecting, const uint8_t theirs[16],
                              const uint8_t mine[16], uint8_t out[32]);
[[nodiscard]] bool inet_proof_equal(const uint8_t a[32], const uint8_t b[32]);

// Fills b (a stamped buffer) as a cache-block notice of `fileid` with the
// ranges from *next on, at most 119: status 1, cmdtype 4, waitquenum 0,
// bufsize 2048, this thread's pid and tid, cluid `node_id`, `broadcast`.
// Advances *next past them and returns how many (0 when none are left).
int32_t kdxx_notice_fill(KDXX_COMM_BUF_DEF* b, const char* fileid, uint32_t node_id, int32_t broadcast,
                         const std::vector<KdxCacheRange>& ranges, size_t* next);

}  // namespace tv::kdx
