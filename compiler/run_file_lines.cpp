// RunFileLines: a run file's lines through a 64 KB read buffer (see run_file_lines.h).
#include "compiler/run_file_lines.h"

#include "platform/file.h"
#include "runtime/status_codes.h"

namespace tv::compiler {

namespace {
constexpr size_t kChunk = 65536;
constexpr int kEndOfFile = 245;
}  // namespace

RunFileLines::~RunFileLines() {
  if (fd_ >= 0) platform::file_close(fd_);
}

int RunFileLines::open(const std::string& path) {
  if (fd_ >= 0) platform::file_close(fd_);
  fd_ = -1;
  buffer_.clear();
  start_ = 0;
  offset_ = 0;
  eof_ = failed_ = false;
  if (platform::file_open(path.c_str(), platform::kFileRead, &fd_) != 0) {
    fd_ = -1;
    return status::FILENOTFOUND;
  }
  return 0;
}

int RunFileLines::next(std::string& line) {
  if (failed_ || fd_ < 0) return status::FILEERROR;
  for (;;) {
    const size_t lf = buffer_.find('\n', start_);
    const size_t have = (lf == std::string::npos ? buffer_.size() : lf) - start_;
    // The length is checked before more of the line is read in.
    if (have > kTvrunMaxFileLine) {
      failed_ = true;
      buffer_.clear();
      return status::FILEERROR;
    }
    if (lf != std::string::npos) {
      line.assign(buffer_, start_, lf - start_);
      start_ = lf + 1;
      return 0;
    }
    if (eof_) {
      if (start_ >= buffer_.size()) return kEndOfFile;
      line.assign(buffer_, start_, std::string::npos);  // a last line without a line feed
      start_ = buffer_.size();
      return 0;
    }
    buffer_.erase(0, start_);
    start_ = 0;
    const size_t old = buffer_.size();
    buffer_.resize(old + kChunk);
    size_t done = 0;
    if (platform::file_pread(fd_, buffer_.data() + old, kChunk, offset_, &done) != 0) {
      failed_ = true;
      buffer_.clear();
      return status::FILEERROR;
    }
    buffer_.resize(old + done);
    offset_ += done;
    if (done == 0) eof_ = true;
  }
}

}  // namespace tv::compiler
