#include "mail/smtp_lines.h"

namespace tv::mail {

bool SmtpLineReader::Next(std::string* line, bool* cut) {
  while (pos_ < buffer_.size()) {
    const char c = buffer_[pos_++];
    if (c == '\n') {
      const bool after_cr = !partial_.empty() && partial_.back() == '\r';
      if (after_cr || !crlf_only_) {
        if (after_cr) partial_.pop_back();
        line->swap(partial_);
        partial_.clear();
        *cut = false;
        return true;
      }
    }
    partial_ += c;
    if (partial_.size() > limit_) {
      // The line holds more than the limit: its first limit bytes go out as a
      // cut piece, the byte past them starts the rest (a CR there may still
      // be the first half of the line end).
      std::string rest = partial_.substr(limit_);
      partial_.resize(limit_);
      line->swap(partial_);
      partial_ = std::move(rest);
      *cut = true;
      return true;
    }
  }
  return false;
}

}  // namespace tv::mail
