// The SMTP server's line assembly: bytes as they arrive become lines. Command
// lines end with CR LF or a bare LF; message lines (DATA) end with CR LF only,
// a bare LF staying a byte of the line, so that no line end other than CR LF
// can make a "." line that ends the message early (SMTP smuggling). A line
// longer than the limit comes out in pieces of at most the limit, each marked
// cut, so no client can make a line grow without bound. Plain object of one
// session thread.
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
  // Message lines (true) end with CR LF only; command lines (false, the
  // start) with a bare LF too. Bytes fed but not yet returned are read in the
  // new mode, so a client's pipelined DATA text is split as message lines.
  void set_crlf_only(bool on) { crlf_only_ = on; }
  size_t limit() const { return limit_; }
  size_t held() const { return partial_.size(); }
  // The bytes of the unfinished line held so far (at most the limit).
  const std::string& pending() const { return partial_; }

 private:
  size_t limit_;
  bool crlf_only_ = false;
  std::string buffer_;
  size_t pos_ = 0;
  std::string partial_;
};

}  // namespace tv::mail
