// The backup file format: packing segments into pieces and chunks, the payload
// coding, and the reader that checks every length it takes from the file.
#include "tools/backup_format.h"

#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstring>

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
    std::string text;
    if (builtins::text$expand(stored, stored_len, text, plain_len) != 0 || text.size() != plain_len) {
      return ks::DECOMPRESSERR;
    }
    out->assign(text.begin(), text.end());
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
  // The tail of the last block is zeros: the chunk is cleared after each write.
  const int e = platform::file_pwrite(fd_, chunk_.data(), size_t{blocks} * kBlock, uint64_t{blocks_written_} * kBlock);
  if (e != 0) {
    os_error_ = e;
    return ks::WRITEERR;
  }
  std::memset(chunk_.data(), 0, size_t{blocks} * kBlock);
  blocks_written_ += blocks;
  bytes_out_.store(uint64_t{blocks_written_} * kBlock, std::memory_order_release);
  used_ = 0;
  return ks::SUCCESS;
}

// ---- write-behind ------------------------------------------------------------

WriteBehind::WriteBehind(int fd, const BackupWriter* w, uint64_t step)
    : fd_(fd), w_(w), step_(step == 0 ? kWriteBehindStep : step), t_([this] { run(); }) {}

WriteBehind::~WriteBehind() { (void)stop(); }

void WriteBehind::run() {
  // Looks every 20 ms: a step of 8 MiB takes a tenth of a second or more to
  // write at the walk's pace.
  constexpr auto kLook = std::chrono::milliseconds(20);
  std::unique_lock<std::mutex> lock(m_);
  while (!stopping_ && error_ == 0) {
    cv_.wait_for(lock, kLook, [this] { return stopping_; });
    const uint64_t end = w_->bytes_written();
    if (stopping_ || end - started_ < step_) continue;
    lock.unlock();
    int e = platform::file_start_writeback(fd_, started_, end - started_);
    if (e == 0) e = platform::file_finish_writeback(fd_, finished_, started_ - finished_);
    lock.lock();
    if (e != 0) {
      error_ = e;
    } else {
      finished_ = started_;
      started_ = end;
    }
  }
}

int WriteBehind::stop() {
  {
    std::lock_guard<std::mutex> lock(m_);
    stopping_ = true;
  }
  cv_.notify_all();
  if (t_.joinable()) t_.join();
  return error_;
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
  if (*tag == "BHDR") {
    if (data->size() < kBhdrFixed) return ks::CORRUPT;
    method = (*data)[kBhdrMethod];
  }
  return ks::SUCCESS;
}

}  // namespace tv::tools
