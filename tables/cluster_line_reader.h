// The lines an import reads: a user channel's lines (read into one buffer of
// a fixed room; a longer line is refused, never cut), or the lines of a DATA
// text (ended by CR LF, CR or LF). Interpreter thread only.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tv::tables {

class LineReader {
 public:
  // `channel` 1..239, or -1 to read the lines of `data`.
  LineReader(int32_t channel, std::string_view data);
  // The next line without its line end, valid until the next call. 0, 245 at
  // the end, 217 for a line longer than the room, or the channel's status
  // (306, 308, read errors).
  int next(std::string_view& line);
  // The text of a failed read of line `line`; answers the status.
  int report(int status, int32_t line, std::string& error_text) const;

 private:
  int32_t channel_;
  std::string_view data_;
  size_t at_ = 0;
  std::vector<char> buffer_;
};

}  // namespace tv::tables
