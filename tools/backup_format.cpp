// The backup file format: packing segments into pieces and chunks, the payload
// coding, and the reader that checks every length it takes from the file.
#include "tools/backup_format.h"

#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <system_error>

#include "builtins/text_compress.h"
#include "platform/file.h"
#include "tools/tool_output.h"

namespace tv::tools {

namespace ks = kdx::ks;

namespace {

constexpr uint32_t kBlock = 512;
// Sizes a header may give: a chunk of whole blocks up to 16 MiB; a data buffer
// up to 1 GiB. Anything else is a damaged header.
constexpr uint32_t kMostChunk = 16u << 20;
constexpr uint32_t kMostDataBuffer = 1u << 30;
// A decoded payload is at most this many times its stored bytes (the coder's
// run escape and zlib both stay far below it): a larger plain length in a
// header is damage, refused before anything is allocated for it.
constexpr uint64_t kMostExpansion = 2048;

void put_u32(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }
uint32_t get_u32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

}  // namespace

uint32_t kdxbackup_data_buffer_size(uint32_t maxrecsize, uint32_t totattrsize, uint32_t databktblocks) {
  const uint64_t largest =
      std::max<uint64_t>({maxrecsize, totattrsize, uint64_t{databktblocks} * kBlock}) + kBackupPieceHdr;
  return static_cast<uint32_t>(std::min<uint64_t>((largest + kBlock - 1) / kBlock * kBlock, kMostDataBuffer));
}

void kdxbackup_encode(const uint8_t* data, uint32_t len, std::vector<uint8_t>* out) {
  out->assign(size_t{len} + 16, 0);
  int64_t capacity = len;
  if (len > 0 && builtins::text$compress(data, len, &capacity, out->data(), 0) == 0 && capacity > 0 &&
      capacity <= int64_t{len}) {
    out->resize(static_cast<size_t>(capacity));
    return;
  }
  // The coded form would not be shorter: byte 0 and the plain bytes.
  out->resize(size_t{len} + 1);
  (*out)[0] = 0;
  if (len > 0) std::memcpy(out->data() + 1, data, len);
}

kdx::KDX_STATUS kdxrestore_decompress(const uint8_t* stored, uint32_t stored_len, std::vector<uint8_t>* out,
                                      uint32_t plain_len, uint8_t method) {
  out->clear();
  if (plain_len > uint64_t{stored_len} * kMostExpansion + 64) return ks::DECOMPRESSERR;
  if (method == kBackupMethodText) {
    if (stored_len == 0) return ks::DECOMPRESSERR;
    if (stored[0] == 0) {
      if (stored_len - 1 != plain_len) return ks::DECOMPRESSERR;
      out->assign(stored + 1, stored + stored_len);
      return ks::SUCCESS;
    }
    out->resize(plain_len);
    int64_t produced = 0;
    if (builtins::text_expand_into(stored, stored_len, out->data(), plain_len, &produced) != 0 ||
        produced != int64_t{plain_len}) {
      out->clear();
      return ks::DECOMPRESSERR;
    }
    return ks::SUCCESS;
  }
  // Any other method: one zlib stream that ends exactly at the plain length.
  out->resize(size_t{plain_len} + 1);
  z_stream z{};
  if (inflateInit(&z) != Z_OK) return ks::DECOMPRESSERR;
  z.next_in = const_cast<Bytef*>(stored);
  z.avail_in = stored_len;
  z.next_out = out->data();
  z.avail_out = plain_len + 1;
  const int r = inflate(&z, Z_FINISH);
  const uLong produced = z.total_out;
  inflateEnd(&z);
  if (r != Z_STREAM_END || produced != plain_len) {
    out->clear();
    return ks::DECOMPRESSERR;
  }
  out->resize(plain_len);
  return ks::SUCCESS;
}

bool backup_header_input_path(const std::vector<uint8_t>& header, std::string* path) {
  if (header.size() < kBhdrFixed) return false;
  uint32_t d1 = 0, n1 = 0;
  std::memcpy(&d1, header.data() + 80, 4);
  std::memcpy(&n1, header.data() + 84, 4);
  if (d1 == 0 || n1 == 0 || uint64_t{kBhdrFixed} + d1 + n1 > header.size()) return false;
  const char* p = reinterpret_cast<const char*>(header.data() + kBhdrFixed + d1);
  path->assign(p, ::strnlen(p, n1));
  return true;
}

// ---- writing -----------------------------------------------------------------

kdx::KDX_STATUS BackupWriter::write_header(const char* date, uint32_t data_buffer_size, const char* description,
                                           const char* input_path) {
  const size_t d = std::strlen(description);
  const size_t n = std::strlen(input_path);
  std::vector<uint8_t> h(kBhdrFixed + d + 1 + n + 1, 0);
  std::snprintf(reinterpret_cast<char*>(h.data()), 28, "KDXBACKUP V%s ", kToolVersion);
  std::snprintf(reinterpret_cast<char*>(h.data() + 28), 20, "KDX V%s", kToolVersion);
  std::snprintf(reinterpret_cast<char*>(h.data() + 48), 24, "%s", date);
  put_u32(h.data() + kBhdrChunkSize, kBackupChunk);
  put_u32(h.data() + kBhdrDataBuf, data_buffer_size);
  put_u32(h.data() + 80, static_cast<uint32_t>(d + 1));
  put_u32(h.data() + 84, static_cast<uint32_t>(n + 1));
  h[88] = 2;
  h[89] = 3;
  const uint16_t v = 203;
  std::memcpy(h.data() + 90, &v, 2);
  h[kBhdrMethod] = kBackupMethodText;
  std::memcpy(h.data() + kBhdrFixed, description, d);
  std::memcpy(h.data() + kBhdrFixed + d + 1, input_path, n);
  return put_segment("BHDR", h.data(), static_cast<uint32_t>(h.size()));
}

kdx::KDX_STATUS BackupWriter::put_segment(const char tag[4], const uint8_t* data, uint32_t len) {
  kdxbkseg_def hdr{};
  std::memcpy(hdr.tag, tag, 4);
  hdr.plain_len = len;
  const uint8_t* stored = data;
  uint32_t stored_len = len;
  if (len != 0 && std::memcmp(tag, "BHDR", 4) != 0) {
    kdxbackup_encode(data, len, &encoded_);
    stored = encoded_.data();
    stored_len = static_cast<uint32_t>(encoded_.size());
    hdr.flags = kBackupFlagEncoded;
  }
  hdr.stored_len = stored_len;
  uint32_t remaining = stored_len;
  do {
    uint32_t carried = 0;
    const kdx::KDX_STATUS st = put_piece(&hdr, stored, remaining, &carried);
    if (!kdx::kdx_ok(st)) return st;
    stored += carried;
    remaining -= carried;
    ++hdr.piece_num;
  } while (remaining > 0);
  return ks::SUCCESS;
}

kdx::KDX_STATUS BackupWriter::put_piece(kdxbkseg_def* hdr, const uint8_t* data, uint32_t remaining,
                                        uint32_t* carried) {
  const uint32_t space = kBackupChunk - used_;
  if (uint64_t{remaining} + kBackupPieceHdr > space) {
    *carried = space - kBackupPieceHdr;
    hdr->flags |= kBackupFlagSplit;
  } else {
    *carried = remaining;
  }
  const uint32_t spare = space - kBackupPieceHdr - *carried;
  const bool absorbs = spare <= kBackupAbsorb;
  hdr->piece_len = kBackupPieceHdr + *carried + (absorbs ? spare : 0);
  hdr->carried = *carried;
  std::memcpy(chunk_.data() + used_, hdr, kBackupPieceHdr);
  if (*carried > 0) std::memcpy(chunk_.data() + used_ + kBackupPieceHdr, data, *carried);
  used_ += hdr->piece_len;   // absorbed spare bytes stay the zeros the chunk was cleared to
  return absorbs ? flush() : ks::SUCCESS;
}

kdx::KDX_STATUS BackupWriter::flush() {
  if (used_ == 0) return ks::SUCCESS;
  const uint32_t blocks = (used_ + kBlock - 1) / kBlock;
  const size_t bytes = size_t{blocks} * kBlock;
  // The tail of the last block is zeros: the chunk is cleared after each write.
  const int e = out_ != nullptr ? out_->put(chunk_.data(), bytes)
                                : platform::file_pwrite(fd_, chunk_.data(), bytes, uint64_t{blocks_written_} * kBlock);
  if (e != 0) {
    os_error_ = e;
    return ks::WRITEERR;
  }
  std::memset(chunk_.data(), 0, bytes);
  blocks_written_ += blocks;
  used_ = 0;
  return ks::SUCCESS;
}

// ---- write-behind ------------------------------------------------------------

WriteBehind::WriteBehind(int fd, const WriteBehindLimits& limits, bool use_thread) : fd_(fd), limits_(limits) {
  const WriteBehindLimits defaults;
  if (limits_.buffer == 0) limits_.buffer = defaults.buffer;
  if (limits_.step == 0) limits_.step = defaults.step;
  limits_.room = std::max<uint32_t>(limits_.room, 1);
  limits_.most = std::max(limits_.most, limits_.room);
  cur_.reserve(limits_.buffer);
  if (!use_thread) return;
  try {
    t_ = std::thread([this] { run(); });
    threaded_ = true;
  } catch (const std::system_error&) {
    // No thread: put() writes the buffers itself.
  }
}

WriteBehind::~WriteBehind() { (void)finish(); }

int WriteBehind::put(const uint8_t* data, size_t len) {
  if (ended_) return error() != 0 ? error() : EBADF;
  while (len > 0) {
    if (const int e = error(); e != 0) return e;
    const size_t n = std::min(len, limits_.buffer - cur_.size());
    cur_.insert(cur_.end(), data, data + n);
    data += n;
    len -= n;
    if (cur_.size() == limits_.buffer) hand_over();
  }
  return error();
}

void WriteBehind::hand_over() {
  if (cur_.empty()) return;
  if (!threaded_) {
    if (error() == 0) {
      const int e = write_out(cur_, false);
      if (e != 0) error_.store(e, std::memory_order_release);
    }
    cur_.clear();
    return;
  }
  std::vector<uint8_t> next;
  {
    std::unique_lock<std::mutex> lock(m_);
    if (queued_.load(std::memory_order_relaxed) >= limits_.most && error_.load(std::memory_order_relaxed) == 0) {
      full_waits_.fetch_add(1, std::memory_order_relaxed);
      room_cv_.wait(lock, [this] {
        return queued_.load(std::memory_order_relaxed) < limits_.most || error_.load(std::memory_order_relaxed) != 0;
      });
    }
    if (error_.load(std::memory_order_relaxed) != 0) {
      cur_.clear();   // nothing more is written
      return;
    }
    full_.push_back(std::move(cur_));
    queued_.fetch_add(1, std::memory_order_release);
    if (!spare_.empty()) {
      next = std::move(spare_.back());
      spare_.pop_back();
    }
  }
  work_cv_.notify_one();
  cur_ = std::move(next);
  cur_.clear();
  cur_.reserve(limits_.buffer);
}

void WriteBehind::wait_for_room(uint32_t most_us) {
  if (has_room() || !threaded_) return;
  std::unique_lock<std::mutex> lock(m_);
  room_cv_.wait_for(lock, std::chrono::microseconds(most_us), [this] { return has_room(); });
}

void WriteBehind::run() {
  std::unique_lock<std::mutex> lock(m_);
  for (;;) {
    work_cv_.wait(lock, [this] { return stopping_ || !full_.empty(); });
    if (full_.empty()) return;   // stopping, and everything is written
    std::vector<uint8_t> buf = std::move(full_.front());
    full_.pop_front();
    const bool failed = error_.load(std::memory_order_relaxed) != 0;
    lock.unlock();
    const int e = failed ? 0 : write_out(buf, true);   // after a failure the rest is dropped
    lock.lock();
    if (e != 0) error_.store(e, std::memory_order_release);
    buf.clear();
    if (spare_.size() < limits_.room) spare_.push_back(std::move(buf));
    queued_.fetch_sub(1, std::memory_order_release);
    room_cv_.notify_all();
  }
}

// Only one thread writes: the write-behind's, or the caller's without it.
int WriteBehind::write_out(const std::vector<uint8_t>& buf, bool write_outs) {
  if (limits_.before_write != nullptr) {
    if (const int e = limits_.before_write(this); e != 0) return e;
  }
  const uint64_t at = written_.load(std::memory_order_relaxed);
  int e = platform::file_pwrite(fd_, buf.data(), buf.size(), at);
  if (e != 0) return e;
  const uint64_t end = at + buf.size();
  written_.store(end, std::memory_order_release);
  const uint64_t from = started_.load(std::memory_order_relaxed);
  if (!write_outs || end - from < limits_.step) return 0;
  // The new range's disk writes started, the range before waited for and
  // dropped from the system's cache.
  const uint64_t done = finished_.load(std::memory_order_relaxed);
  e = platform::file_start_writeback(fd_, from, end - from);
  if (e == 0) e = platform::file_finish_writeback(fd_, done, from - done);
  if (e != 0) return e;
  finished_.store(from, std::memory_order_release);
  started_.store(end, std::memory_order_release);
  return 0;
}

int WriteBehind::finish() {
  if (ended_) return error();
  ended_ = true;
  hand_over();
  if (threaded_) {
    {
      std::lock_guard<std::mutex> lock(m_);
      stopping_ = true;
    }
    work_cv_.notify_all();
    t_.join();
  }
  return error();
}

// ---- reading -----------------------------------------------------------------

BackupReader::~BackupReader() {
  if (fd_ >= 0) platform::file_close(fd_);
}

kdx::KDX_STATUS BackupReader::open(const char* path) {
  int e = platform::file_open(path, platform::kFileRead, &fd_);
  if (e != 0) {
    fd_ = -1;
    os_error_ = e;
    return ks::OPENERR;
  }
  uint64_t size = 0;
  e = platform::file_size(fd_, &size);
  if (e != 0) {
    os_error_ = e;
    return ks::OPENERR;
  }
  const uint64_t blocks = (size + kBlock - 1) / kBlock;
  if (blocks > UINT32_MAX) return ks::CORRUPT;
  file_blocks_ = static_cast<uint32_t>(blocks);
  uint8_t first[kBlock] = {};
  size_t got = 0;
  e = platform::file_pread(fd_, first, kBlock, 0, &got);
  if (e != 0) {
    os_error_ = e;
    return ks::READERR;
  }
  if (got < kBackupPieceHdr + kBhdrFixed) return ks::CORRUPT;
  // The header segment opens the file; its sizes stand at 112 and 116.
  if (std::memcmp(first + 4, "BHDR", 4) != 0) return ks::CORRUPT;
  chunk_size_ = get_u32(first + kBackupPieceHdr + kBhdrChunkSize);
  data_buffer_size_ = get_u32(first + kBackupPieceHdr + kBhdrDataBuf);
  if (chunk_size_ < kBlock || chunk_size_ % kBlock != 0 || chunk_size_ > kMostChunk) return ks::CORRUPT;
  if (data_buffer_size_ == 0 || data_buffer_size_ > kMostDataBuffer) return ks::CORRUPT;
  chunk_.assign(chunk_size_, 0);
  return ks::SUCCESS;
}

kdx::KDX_STATUS BackupReader::fill() {
  if (blocks_read_ >= file_blocks_) return ks::NOMORE;
  const uint32_t blocks = std::min(chunk_size_ / kBlock, file_blocks_ - blocks_read_);
  size_t got = 0;
  const int e = platform::file_pread(fd_, chunk_.data(), size_t{blocks} * kBlock, uint64_t{blocks_read_} * kBlock, &got);
  if (e != 0) {
    os_error_ = e;
    return ks::READERR;
  }
  // A file that ends inside a block reads as zeros up to the block's end.
  std::memset(chunk_.data() + got, 0, size_t{blocks} * kBlock - got);
  blocks_read_ += blocks;
  chunk_len_ = blocks * kBlock;
  pos_ = 0;
  started_ = true;
  return ks::SUCCESS;
}

// Takes the piece at the position and appends its carried bytes.
kdx::KDX_STATUS BackupReader::take_piece(kdxbkseg_def* hdr) {
  if (!started_ || pos_ >= chunk_len_) {
    // A chunk shorter than the chunk size was the file's last.
    if (started_ && chunk_len_ < chunk_size_) return ks::NOMORE;
    const kdx::KDX_STATUS st = fill();
    if (!kdx::kdx_ok(st)) return st;
  }
  if (uint64_t{pos_} + kBackupPieceHdr > chunk_len_) return ks::CORRUPT;
  std::memcpy(hdr, chunk_.data() + pos_, kBackupPieceHdr);
  // The zeros behind the last piece of the file's last chunk.
  static const uint8_t kZeros[kBackupPieceHdr] = {};
  if (blocks_read_ >= file_blocks_ && std::memcmp(hdr, kZeros, kBackupPieceHdr) == 0) return ks::NOMORE;
  if (hdr->piece_len < kBackupPieceHdr || uint64_t{pos_} + hdr->piece_len > chunk_len_) return ks::CORRUPT;
  if (uint64_t{hdr->carried} + kBackupPieceHdr > hdr->piece_len) return ks::CORRUPT;
  if (hdr->piece_len - kBackupPieceHdr - hdr->carried > kBackupAbsorb) return ks::CORRUPT;
  if (uint64_t{joined_.size()} + hdr->carried > hdr->stored_len) return ks::CORRUPT;
  const uint8_t* p = chunk_.data() + pos_ + kBackupPieceHdr;
  joined_.insert(joined_.end(), p, p + hdr->carried);
  pos_ += hdr->piece_len;
  return ks::SUCCESS;
}

kdx::KDX_STATUS BackupReader::next(std::string* tag, std::vector<uint8_t>* data) {
  joined_.clear();
  kdxbkseg_def first{};
  kdx::KDX_STATUS st = take_piece(&first);
  if (!kdx::kdx_ok(st)) return st;
  if (first.piece_num != 0) return ks::CORRUPT;
  if (!(first.flags & kBackupFlagEncoded) && first.stored_len != first.plain_len) return ks::CORRUPT;
  if (first.plain_len > uint64_t{first.stored_len} * kMostExpansion + 64) return ks::CORRUPT;
  // Each further piece opens a chunk; all of them must come from the blocks
  // still unread, which bounds what the joined bytes can grow to.
  if (first.stored_len > joined_.size() &&
      first.stored_len - joined_.size() > (uint64_t{file_blocks_} - blocks_read_) * kBlock) {
    return ks::CORRUPT;
  }
  uint32_t piece = 0;
  while (joined_.size() < first.stored_len) {
    if (!(first.flags & kBackupFlagSplit)) return ks::CORRUPT;
    if (pos_ < chunk_len_) return ks::CORRUPT;   // a continuation starts a new chunk
    kdxbkseg_def more{};
    st = take_piece(&more);
    if (st == ks::NOMORE) return ks::CORRUPT;    // the file ends inside the segment
    if (!kdx::kdx_ok(st)) return st;
    if (std::memcmp(more.tag, first.tag, 4) != 0 || more.stored_len != first.stored_len ||
        more.plain_len != first.plain_len || more.piece_num != ++piece || !(more.flags & kBackupFlagSplit) ||
        (more.flags & kBackupFlagEncoded) != (first.flags & kBackupFlagEncoded) || more.carried == 0) {
      return ks::CORRUPT;
    }
  }
  tag->assign(first.tag, 4);
  if (!(first.flags & kBackupFlagEncoded)) {
    data->swap(joined_);
  } else {
    st = kdxrestore_decompress(joined_.data(), static_cast<uint32_t>(joined_.size()), data, first.plain_len, method);
    if (!kdx::kdx_ok(st)) return st;
  }
  if (backup_tag_is(*tag, "BHDR")) {
    if (data->size() < kBhdrFixed) return ks::CORRUPT;
    method = (*data)[kBhdrMethod];
  }
  return ks::SUCCESS;
}

// ---- reading ahead -------------------------------------------------------------

BackupReadAhead::BackupReadAhead(BackupReader* reader) : reader_(reader) {
  try {
    t_ = std::thread([this] { run(); });
    threaded_ = true;
  } catch (const std::system_error&) {
    // No thread: next() reads through the reader.
  }
}

BackupReadAhead::~BackupReadAhead() {
  if (!threaded_) return;
  {
    std::lock_guard<std::mutex> lock(m_);
    stopping_ = true;
  }
  room_cv_.notify_all();
  t_.join();
}

void BackupReadAhead::run() {
  for (;;) {
    std::unique_ptr<Batch> b;
    {
      std::unique_lock<std::mutex> lock(m_);
      room_cv_.wait(lock, [this] { return stopping_ || full_.size() < kBatchesAhead; });
      if (stopping_) return;
      if (!spare_.empty()) {
        b = std::move(spare_.back());
        spare_.pop_back();
      }
    }
    if (b == nullptr) {
      b = std::make_unique<Batch>();
      b->segments.resize(kBatchSegments);
    }
    b->used = 0;
    b->end = ks::SUCCESS;
    while (b->used < b->segments.size()) {
      Segment& seg = b->segments[b->used];
      const kdx::KDX_STATUS st = reader_->next(&seg.tag, &seg.data);
      if (!kdx::kdx_ok(st)) {
        b->end = st;
        break;
      }
      ++b->used;
      if (backup_tag_is(seg.tag, "EOF ")) {
        b->end = ks::NOMORE;   // nothing is read after the end segment
        break;
      }
    }
    blocks_read_.store(reader_->blocks_read(), std::memory_order_relaxed);
    const bool last = !kdx::kdx_ok(b->end);
    {
      std::lock_guard<std::mutex> lock(m_);
      full_.push_back(std::move(b));
    }
    ready_cv_.notify_one();
    if (last) return;
  }
}

kdx::KDX_STATUS BackupReadAhead::next(std::string* tag, std::vector<uint8_t>* data) {
  if (!threaded_) {
    const kdx::KDX_STATUS st = reader_->next(tag, data);
    blocks_read_.store(reader_->blocks_read(), std::memory_order_relaxed);
    return st;
  }
  for (;;) {
    if (cur_ != nullptr && at_ < cur_->used) {
      Segment& seg = cur_->segments[at_++];
      tag->swap(seg.tag);
      data->swap(seg.data);
      return ks::SUCCESS;
    }
    if (!kdx::kdx_ok(ended_)) return ended_;
    if (cur_ != nullptr) {
      if (!kdx::kdx_ok(cur_->end)) {
        // After the end segment the reader would have given NOMORE.
        ended_ = cur_->end;
        continue;
      }
      std::lock_guard<std::mutex> lock(m_);
      spare_.push_back(std::move(cur_));
    }
    {
      std::unique_lock<std::mutex> lock(m_);
      ready_cv_.wait(lock, [this] { return !full_.empty(); });
      cur_ = std::move(full_.front());
      full_.pop_front();
    }
    room_cv_.notify_one();
    at_ = 0;
  }
}

}  // namespace tv::tools
