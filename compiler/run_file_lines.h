// The lines of a run file, read one at a time through the platform layer.
// Used by the program's run-file loader (interp) and library includes. A run
// file of millions of short lines costs one read buffer, not a string per
// line, and a line no valid run file holds (over kTvrunMaxFileLine bytes) is
// refused before it is buffered whole. One reader per thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace tv::compiler {

// Longer than every line the writer makes (items of at most 1,932 bytes,
// required lines of at most 2,048, code text of 72).
inline constexpr size_t kTvrunMaxFileLine = 4096;

class RunFileLines {
 public:
  RunFileLines() = default;
  ~RunFileLines();
  RunFileLines(const RunFileLines&) = delete;
  RunFileLines& operator=(const RunFileLines&) = delete;

  // Opens the file; 0, or the status of the failure (309 when it cannot be opened).
  int open(const std::string& path);
  // The next line without its line feed: 0; 245 at the end of the file; 324
  // when a read fails or a line passes kTvrunMaxFileLine (the reader stays at
  // its end after either).
  int next(std::string& line);

 private:
  int fd_ = -1;
  std::string buffer_;  // read but not yet handed out, from start_
  size_t start_ = 0;
  uint64_t offset_ = 0;  // file offset of the next read
  bool eof_ = false;
  bool failed_ = false;
};

}  // namespace tv::compiler
