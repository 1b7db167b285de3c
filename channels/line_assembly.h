// Line assembly of a byte stream (the tcp:// device's received bytes): every LF
// ends a line and a CR just before it is dropped; a line that would pass the
// limit is cut there and the rest of it, up to its LF, is dropped. The line in
// assembly never holds more than the limit (bytes from a peer are never kept
// past it). Callers: channels/tcp_device, fuzz/line_assembly_fuzz. One object per
// stream; not thread-safe on its own (the device holds its lock).
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace tv::channels {

struct AssembledLine {
  std::string text;  // without its line end
  bool cut = false;  // the line was longer than the limit and ends there
};

class LineAssembler {
 public:
  // REQUIRES: limit >= 1.
  explicit LineAssembler(size_t limit) : limit_(limit) {}
  // Appends every line that the bytes complete (or cut) to *out.
  void feed(const char* p, size_t n, std::vector<AssembledLine>* out);
  // The stream ended: a last line without line end goes to *out (a cut line's
  // dropped rest does not). The assembler is empty afterwards.
  void finish(std::vector<AssembledLine>* out);
  size_t pending() const { return partial_.size(); }
  // Offers the buffer of a line the caller is done with for a later line, so
  // long lines reuse memory instead of faulting in fresh pages: it becomes the
  // buffer of the line in assembly when none has begun, else the one spare
  // buffer the next long line starts in. Only a buffer larger than the one it
  // would replace is kept.
  void recycle(std::string&& spare) {
    spare.clear();
    if (partial_.empty() && spare.capacity() > partial_.capacity())
      partial_.swap(spare);
    else if (spare.capacity() > spare_.capacity())
      spare_.swap(spare);
  }

 private:
  size_t limit_;
  std::string partial_;
  std::string spare_;      // an empty buffer offered by recycle, for the next long line
  bool skipping_ = false;  // dropping the rest of a cut line up to its LF
  bool held_cr_ = false;   // the bytes fed last ended in a CR, not yet in partial_
  size_t last_length_ = 0; // the length of the line delivered last: a new line's first reserve
};

}  // namespace tv::channels
