// Network messages of the record-file services: build, cut and check; peer proof.
#include "kdx/service_wire.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <cstdio>
#include <cstring>

#include "common/run_identity.h"

namespace tv::kdx {
namespace {

bool has_nul(const char* field, size_t n) { return std::memchr(field, 0, n) != nullptr; }

uint64_t get64(const uint8_t* p) {
  uint64_t v;
  std::memcpy(&v, p, 8);
  return v;
}

}  // namespace

size_t inet_build_message(const KDXX_COMM_BUF_DEF* b, int32_t sequence, uint64_t timestamp, uint8_t* out,
                          size_t room) {
  const int32_t n = b->bufsize;
  if (n < kKdxxLockBufsize || n > kKdxxNoticeBufsize || room < size_t(n) + 48) return 0;
  INETIOBUF_DEF h{};
  std::memcpy(h.protocol, "1001", 4);
  h.iosize = 48 + n;
  h.sequence = sequence;
  h.timestamp = timestamp;
  std::memcpy(out, &h, sizeof h);
  std::memcpy(out + 40, b, size_t(n));
  std::memcpy(out + 40 + n, &timestamp, 8);
  return size_t(h.iosize);
}

const char* inet_payload_problem(const KDXX_COMM_BUF_DEF* p, int32_t iosize) {
  if (p->bufsize != iosize - 48) return "bufsize differs from the message length";
  const int32_t want = kdxx_bufsize_of(p->cmdtype);
  if (want == 0) return "unknown command type";
  if (p->bufsize != want) return "bufsize differs from the command type's";
  auto* b = const_cast<KDXX_COMM_BUF_DEF*>(p);
  switch (p->cmdtype) {
    case KDXX_CMD_OPEN:
    case KDXX_CMD_CLOSE: {
      const KDXX_CMD_FILE_DEF* f = kdxx_file_body(b);
      if (!has_nul(f->filename, sizeof f->filename) || !has_nul(f->fileid, sizeof f->fileid) ||
          !has_nul(f->masterip, sizeof f->masterip)) {
        return "text field without its NUL";
      }
      break;
    }
    case KDXX_CMD_NOTICE: {
      const KDXX_CACHE_NOTICE_DEF* n = kdxx_notice_body(b);
      if (!has_nul(n->fileid, sizeof n->fileid)) return "text field without its NUL";
      if (n->count < 0 || n->count > kKdxxNoticeMax) return "notice count out of range";
      break;
    }
    default: break;
  }
  return nullptr;
}

void InetReader::compact() {
  if (start_ == 0) return;
  std::memmove(buf_, buf_ + start_, have_ - start_);
  have_ -= start_;
  start_ = 0;
}

InetReader::Result InetReader::next(KDXX_COMM_BUF_DEF* out, const char** why) {
  *why = nullptr;
  const uint8_t* m = buf_ + start_;
  const size_t have = have_ - start_;
  if (have < sizeof(INETIOBUF_DEF)) return Result::kNeedMore;
  INETIOBUF_DEF h;
  std::memcpy(&h, m, sizeof h);
  if (h.iosize < kInetMinIosize || h.iosize > kInetMaxIosize) {  // rule (1)
    *why = "message length out of range";
    return Result::kFramingLost;
  }
  const size_t n = size_t(h.iosize);
  if (have < n) return Result::kNeedMore;
  Result r = Result::kMessage;
  const uint64_t trailer = get64(m + n - 8);
  if (std::memcmp(h.protocol, "1001", 4) != 0 || h.timestamp == 0 || trailer != h.timestamp) {  // rule (2)
    *why = "Error in receive buffer";
    r = Result::kInvalid;
  } else {
    std::memset(static_cast<void*>(out), 0, sizeof *out);
    std::memcpy(static_cast<void*>(out), m + 40, n - 48);
    if ((*why = inet_payload_problem(out, h.iosize)) != nullptr) r = Result::kInvalid;  // rule (3)
  }
  // Consumed messages are not moved out one by one: the next receive moves
  // what is left once.
  start_ += n;
  if (start_ == have_) start_ = have_ = 0;
  if (r == Result::kInvalid) {
    ++invalid;
  } else {
    ++received_ok;
  }
  return r;
}

bool inet_proof(const std::string& key, bool connecting, const uint8_t theirs[16], const uint8_t mine[16],
                uint8_t out[32]) {
  if (key.empty()) return false;
  uint8_t msg[4 + 2 * kInetChallengeBytes];
  std::memcpy(msg, connecting ? "KXC1" : "KXA1", 4);
  std::memcpy(msg + 4, theirs, kInetChallengeBytes);
  std::memcpy(msg + 4 + kInetChallengeBytes, mine, kInetChallengeBytes);
  unsigned int len = 0;
  return HMAC(EVP_sha256(), key.data(), int(key.size()), msg, sizeof msg, out, &len) != nullptr &&
         len == kInetProofBytes;
}

bool inet_proof_equal(const uint8_t a[32], const uint8_t b[32]) { return CRYPTO_memcmp(a, b, kInetProofBytes) == 0; }

int32_t kdxx_notice_fill(KDXX_COMM_BUF_DEF* b, const char* fileid, uint32_t node_id, int32_t broadcast,
                         const std::vector<KdxCacheRange>& ranges, size_t* next) {
  common::osrunid_init(&b->runid, node_id);
  b->status = 1;
  b->cmdtype = KDXX_CMD_NOTICE;
  b->netcmdtype = KDXX_NET_LOCAL;
  b->waitquenum = 0;
  b->bufsize = kKdxxNoticeBufsize;
  KDXX_CACHE_NOTICE_DEF* n = kdxx_notice_body(b);
  std::memset(static_cast<void*>(n), 0, sizeof *n);
  std::snprintf(n->fileid, sizeof n->fileid, "%s", fileid);
  n->broadcast = broadcast;
  int32_t count = 0;
  while (*next < ranges.size() && count < kKdxxNoticeMax) {
    const KdxCacheRange& r = ranges[(*next)++];
    KDXX_NOTICE_ENTRY& e = n->entries[count++];
    e.block = r.first;
    e.count = r.count;
    e.bucket_type = r.type;
    e.key_number = r.keynum;
  }
  n->count = count;
  return count;
}

}  // namespace tv::kdx
