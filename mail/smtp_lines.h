// The SMTP server's line assembly: bytes as they arrive become lines ended by
// CR LF or a bare LF; a line longer than the limit comes out in pieces of at
// most the limit, each marked cut, so no client can make a line grow without
// bound. Plain object of one session thread.
#pragma once

#include <cstddef>
#include <string>

namespace tv::mail {

class SmtpLineReader {
 public:
  explicit SmtpLineReader(size_t limit) : limit_(limit < 16 ? 16 : limit) {}
  void Feed(const char* bytes, size_t n) {
    if (pos_ == buffer_.size()) {
      buffer_.clear();
      pos_ = 0;
    }
    buffer_.append(bytes, n);
  }
  // The next line without its end: true with *cut set when the line filled the
  // limit (its rest follows as the next line); false when more bytes are needed
  // (the partial line is kept).
  bool Next(std::string* line, bool* cut);
  size_t limit() const { return limit_; }
  size_t held() const { return partial_.size(); }

 private:
  size_t limit_;
  std::string buffer_;
  size_t pos_ = 0;
  std::string partial_;
};

}  // namespace tv::mail
