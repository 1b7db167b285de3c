// Line assembly of a received byte stream.
#include "channels/line_assembly.h"

#include <cstring>

namespace tv::channels {

void LineAssembler::feed(const char* p, size_t n, std::vector<AssembledLine>* out) {
  if (n > 0 && held_cr_) {
    // A CR that ended the bytes fed before: with a LF after it, the line's end;
    // otherwise a byte of the line, which may cut it.
    held_cr_ = false;
    if (*p == '\n') {
      out->push_back({std::move(partial_), false});
      partial_.clear();
      ++p;
      --n;
    } else if (partial_.size() < limit_) {
      partial_ += '\r';
    } else {
      out->push_back({std::move(partial_), true});
      partial_.clear();
      skipping_ = true;
    }
  }
  while (n > 0) {
    const auto* lf = static_cast<const char*>(std::memchr(p, '\n', n));
    const size_t seg = lf != nullptr ? static_cast<size_t>(lf - p) : n;
    const size_t step = lf != nullptr ? seg + 1 : n;
    if (skipping_) {
      if (lf != nullptr) skipping_ = false;
    } else {
      // A CR before the LF, or ending these bytes, is not counted against the
      // limit: it may be (or is) the line end.
      const bool cr_last = seg > 0 && p[seg - 1] == '\r';
      const size_t body = cr_last ? seg - 1 : seg;
      const size_t room = limit_ - partial_.size();
      // A line as long as the one before is built without growing step by step.
      if (partial_.empty() && lf == nullptr && partial_.capacity() < last_length_) {
        if (spare_.capacity() > partial_.capacity()) partial_.swap(spare_);
        if (partial_.capacity() < last_length_) partial_.reserve(last_length_);
      }
      if (body > room) {
        partial_.append(p, room);
        out->push_back({std::move(partial_), true});
        partial_.clear();
        skipping_ = lf == nullptr;
      } else {
        partial_.append(p, body);
        if (lf != nullptr) {
          last_length_ = partial_.size();
          out->push_back({std::move(partial_), false});
          partial_.clear();
        } else if (cr_last) {
          held_cr_ = true;
        }
      }
    }
    p += step;
    n -= step;
  }
}

void LineAssembler::finish(std::vector<AssembledLine>* out) {
  // A CR held at the end of the stream is the last line's end and is dropped.
  if (!partial_.empty() && !skipping_) out->push_back({std::move(partial_), false});
  partial_.clear();
  skipping_ = false;
  held_cr_ = false;
}

}  // namespace tv::channels
