// The backup file of one record file (".KDX_BACKUP"): 512-byte blocks written
// in chunks of 65,024 bytes; each chunk holds pieces (a 40-byte header and
// payload bytes) of tagged segments "BHDR", "PLG ", "KYDF"..., "ATTR", "EHDR",
// "REC "..., "EOF ". A piece never crosses a chunk; a segment longer than the
// room left is split over pieces, each continuation opening a new chunk. Every
// payload but the header's and empty ones goes through the text coder (method
// 'S'); a reader also takes zlib streams from a header with another method.
// All integers little-endian. Spare bytes and block tails are zeros.
// Callers: kdxbackup (writer), kdxrestore (reader), tests.
// Thread-safety: one writer or reader per file and thread.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "kdx/status.h"

namespace tv::tools {

inline constexpr uint32_t kBackupChunk = 65024;      // 127 blocks
inline constexpr uint32_t kBackupPieceHdr = 40;
inline constexpr uint32_t kBackupAbsorb = 71;        // spare bytes a piece absorbs at most
inline constexpr uint32_t kBackupFlagSplit = 0x1;
inline constexpr uint32_t kBackupFlagEncoded = 0x2;
inline constexpr uint8_t kBackupMethodText = 'S';
// Offsets in the header segment's payload.
inline constexpr uint32_t kBhdrChunkSize = 72;
inline constexpr uint32_t kBhdrDataBuf = 76;
inline constexpr uint32_t kBhdrMethod = 92;
inline constexpr uint32_t kBhdrFixed = 124;          // bytes before the description

// A segment's tag is `name` (four characters): one word compare, as the
// restore asks it of every record.
inline bool backup_tag_is(const std::string& tag, const char (&name)[5]) {
  if (tag.size() != 4) return false;
  uint32_t a, b;
  std::memcpy(&a, tag.data(), 4);
  std::memcpy(&b, name, 4);
  return a == b;
}

// The 40-byte piece header (kdxbkseg_def).
struct kdxbkseg_def {
  uint32_t piece_len;      // 0: 40 + carried + absorbed spare
  char tag[4];             // 4
  uint32_t carried;        // 8: payload bytes in this piece
  uint32_t stored_len;     // 12: the segment's stored payload length
  uint32_t plain_len;      // 16: its length before encoding
  uint32_t piece_num;      // 20: 0, 1, 2, ...
  uint32_t flags;          // 24: kBackupFlag*
  uint8_t zero[12];        // 28
};
static_assert(sizeof(kdxbkseg_def) == kBackupPieceHdr);

// The input file's path recorded in a header segment's payload ("BHDR"): true
// with *path, false when the lengths it holds do not fit the payload.
[[nodiscard]] bool backup_header_input_path(const std::vector<uint8_t>& header, std::string* path);

class WriteBehind;

// The writing side: segments packed into the chunk buffer, written at whole
// blocks from block 1, either to an open file descriptor or handed to a
// WriteBehind, which writes them out from a thread of its own.
class BackupWriter {
 public:
  explicit BackupWriter(int fd) : fd_(fd), chunk_(kBackupChunk, 0) {}
  explicit BackupWriter(WriteBehind* out) : out_(out), chunk_(kBackupChunk, 0) {}
  // The header segment "BHDR" (never encoded).
  [[nodiscard]] kdx::KDX_STATUS write_header(const char* date, uint32_t data_buffer_size, const char* description,
                                             const char* input_path);
  // Encodes (unless "BHDR" or empty) and places one segment: 1 or 34.
  [[nodiscard]] kdx::KDX_STATUS put_segment(const char tag[4], const uint8_t* data, uint32_t len);
  // Writes (or hands over) the used part of the chunk rounded up to whole
  // blocks: 1 or 34 (a write-behind's earlier failure too).
  [[nodiscard]] kdx::KDX_STATUS flush();
  [[nodiscard]] uint32_t blocks_written() const { return blocks_written_; }
  [[nodiscard]] int os_error() const { return os_error_; }

 private:
  [[nodiscard]] kdx::KDX_STATUS put_piece(kdxbkseg_def* hdr, const uint8_t* data, uint32_t remaining,
                                          uint32_t* carried);
  int fd_ = -1;
  WriteBehind* out_ = nullptr;
  std::vector<uint8_t> chunk_;
  std::vector<uint8_t> encoded_;
  uint32_t used_ = 0;
  uint32_t blocks_written_ = 0;
  int os_error_ = 0;
};

// The sizes of a WriteBehind. The defaults keep at most 64 MiB per backup
// file in memory, and that only while the disk keeps the thread waiting.
struct WriteBehindLimits {
  size_t buffer = 2u << 20;   // bytes a buffer holds before it is handed over
  uint32_t room = 4;          // buffers queued (or being written) before has_room() says no
  uint32_t most = 32;         // buffers queued before put() itself waits for the disk
  uint64_t step = 8u << 20;   // bytes written between two write-outs
  // For tests: called before each write(2), on the thread that makes it; a
  // result other than 0 fails that write with it.
  int (*before_write)(WriteBehind*) = nullptr;
};

// The output of one backup file, written from a thread of its own. put()
// appends into memory buffers; a full buffer is handed to the thread, which
// writes the buffers in their order from offset 0 and, every `step` bytes,
// starts the disk writes of the new range, waits for the range before and
// drops it from the system's cache (so the output neither piles up for one
// forcing at the end nor pushes the record file's pages out of the cache).
// The caller thus never waits for the disk, except in put() when `most`
// buffers are queued; kdxbackup's walk asks has_room() before it takes the
// operation lock and waits for room (wait_for_room) only outside it, serving
// posted buckets meanwhile, so neither its holds of the lock nor the writers
// waiting for a posted bucket wait for the disk. A failed write ends the
// writing: every later put() and finish() answers its error, and the buffers
// still queued are dropped. When the thread cannot start, put() writes each
// full buffer itself (without the write-outs: the fsync at the end makes the
// file durable either way). Thread-safety: put, finish and flush from one
// thread; the counts from any.
class WriteBehind {
 public:
  explicit WriteBehind(int fd, const WriteBehindLimits& limits = {}, bool use_thread = true);
  ~WriteBehind();
  WriteBehind(const WriteBehind&) = delete;
  WriteBehind& operator=(const WriteBehind&) = delete;
  // Appends bytes after those given before: 0, or the error of a failed write.
  [[nodiscard]] int put(const uint8_t* data, size_t len);
  // Whether fewer than `room` buffers wait for the disk (true once a write
  // failed: the caller then learns the error from its next put).
  [[nodiscard]] bool has_room() const {
    return queued_.load(std::memory_order_acquire) < limits_.room || error_.load(std::memory_order_acquire) != 0;
  }
  // Waits until has_room() or for `most_us` microseconds.
  void wait_for_room(uint32_t most_us);
  // Hands over the last buffer, waits until everything given is written and
  // ends the thread: 0, or the error of a failed write (the backup then fails:
  // its fsync might no longer report it). Called again, answers the same.
  [[nodiscard]] int finish();
  [[nodiscard]] bool threaded() const { return threaded_; }
  // Buffers handed over and not yet written (the one being written included).
  [[nodiscard]] uint32_t queued() const { return queued_.load(std::memory_order_acquire); }
  // Bytes written to the file, those whose disk writes were started, those
  // waited for and dropped from the cache; how often put() waited at `most`.
  [[nodiscard]] uint64_t written() const { return written_.load(std::memory_order_acquire); }
  [[nodiscard]] uint64_t started() const { return started_.load(std::memory_order_acquire); }
  [[nodiscard]] uint64_t finished() const { return finished_.load(std::memory_order_acquire); }
  [[nodiscard]] uint32_t full_waits() const { return full_waits_.load(std::memory_order_relaxed); }
  [[nodiscard]] int error() const { return error_.load(std::memory_order_acquire); }

 private:
  void run();
  void hand_over();
  int write_out(const std::vector<uint8_t>& buf, bool write_outs);
  int fd_;
  WriteBehindLimits limits_;
  bool threaded_ = false;
  bool ended_ = false;
  std::vector<uint8_t> cur_;                  // being filled by put()
  std::deque<std::vector<uint8_t>> full_;     // handed over, in order (under m_)
  std::vector<std::vector<uint8_t>> spare_;   // written, for reuse (under m_)
  bool stopping_ = false;                     // under m_
  std::atomic<uint32_t> queued_{0};
  std::atomic<uint64_t> written_{0}, started_{0}, finished_{0};
  std::atomic<uint32_t> full_waits_{0};
  std::atomic<int> error_{0};
  std::mutex m_;
  std::condition_variable work_cv_, room_cv_;
  std::thread t_;
};

// The data buffer size of a header: the largest of the record, attribute and
// data bucket sizes plus 40, rounded up to 512.
[[nodiscard]] uint32_t kdxbackup_data_buffer_size(uint32_t maxrecsize, uint32_t totattrsize, uint32_t databktblocks);

// The stored form of a payload under method 'S': the coder's output, or byte 0
// and the plain bytes when coding does not shrink it.
void kdxbackup_encode(const uint8_t* data, uint32_t len, std::vector<uint8_t>* out);
// Decodes a stored payload into exactly `plain_len` bytes by the header's
// method: 1, or 172 when the decoding fails or gives another length.
[[nodiscard]] kdx::KDX_STATUS kdxrestore_decompress(const uint8_t* stored, uint32_t stored_len,
                                                    std::vector<uint8_t>* out, uint32_t plain_len, uint8_t method);

// The reading side over a backup file.
class BackupReader {
 public:
  BackupReader() = default;
  ~BackupReader();
  BackupReader(const BackupReader&) = delete;
  BackupReader& operator=(const BackupReader&) = delete;
  // Opens the file and reads block 1 for the chunk and data buffer sizes: 1;
  // 26 cannot open; 46 shorter than a block or sizes out of range.
  [[nodiscard]] kdx::KDX_STATUS open(const char* path);
  // The next segment: 1 with tag and data; 108 at the end of the blocks; 46 a
  // piece whose lengths do not fit; 172 a payload that does not decode; 32 a
  // read failure.
  [[nodiscard]] kdx::KDX_STATUS next(std::string* tag, std::vector<uint8_t>* data);
  [[nodiscard]] uint32_t file_blocks() const { return file_blocks_; }
  [[nodiscard]] uint32_t blocks_read() const { return blocks_read_; }
  [[nodiscard]] uint32_t chunk_size() const { return chunk_size_; }
  [[nodiscard]] uint32_t data_buffer_size() const { return data_buffer_size_; }
  [[nodiscard]] int os_error() const { return os_error_; }
  // The method of the header segment, once it was read ('S' before).
  uint8_t method = kBackupMethodText;

 private:
  [[nodiscard]] kdx::KDX_STATUS fill();
  [[nodiscard]] kdx::KDX_STATUS take_piece(kdxbkseg_def* hdr);
  int fd_ = -1;
  uint32_t file_blocks_ = 0;
  uint32_t blocks_read_ = 0;
  uint32_t chunk_size_ = 0;
  uint32_t data_buffer_size_ = 0;
  std::vector<uint8_t> chunk_;
  uint32_t chunk_len_ = 0;   // bytes of the chunk read
  uint32_t pos_ = 0;
  bool started_ = false;
  std::vector<uint8_t> joined_;
  int os_error_ = 0;
};

// The segments of a BackupReader read and decoded on a thread of their own,
// ahead of the caller, in batches (the restore's decoding then overlaps its
// stores). next() gives them in the file's order with the reader's statuses;
// the first status other than 1 ends the stream and is repeated. Without a
// thread (none could be started) next() reads through the reader itself.
// The reader must outlive this object and is not used by anybody else
// meanwhile; the destructor stops the thread (reading at most one batch more).
class BackupReadAhead {
 public:
  explicit BackupReadAhead(BackupReader* reader);
  ~BackupReadAhead();
  BackupReadAhead(const BackupReadAhead&) = delete;
  BackupReadAhead& operator=(const BackupReadAhead&) = delete;
  // As BackupReader::next. *data is the caller's to keep or swap.
  [[nodiscard]] kdx::KDX_STATUS next(std::string* tag, std::vector<uint8_t>* data);
  // Blocks the thread has read so far (progress).
  [[nodiscard]] uint32_t blocks_read() const { return blocks_read_.load(std::memory_order_relaxed); }

 private:
  struct Segment {
    std::string tag;
    std::vector<uint8_t> data;
  };
  struct Batch {
    std::vector<Segment> segments;   // read in order; `used` of them valid
    size_t used = 0;
    kdx::KDX_STATUS end = kdx::ks::SUCCESS;   // not 1: the status after the segments, the stream's end
  };
  void run();
  static constexpr size_t kBatchSegments = 512;
  static constexpr size_t kBatchesAhead = 4;
  BackupReader* reader_;
  std::mutex m_;
  std::condition_variable ready_cv_, room_cv_;
  std::deque<std::unique_ptr<Batch>> full_;   // under m_
  std::vector<std::unique_ptr<Batch>> spare_;   // under m_
  bool stopping_ = false;   // under m_
  std::unique_ptr<Batch> cur_;   // the caller's batch
  size_t at_ = 0;                // next segment of cur_
  kdx::KDX_STATUS ended_ = kdx::ks::SUCCESS;   // the stream's end, once reached
  std::atomic<uint32_t> blocks_read_{0};
  std::thread t_;
  bool threaded_ = false;
};

}  // namespace tv::tools
