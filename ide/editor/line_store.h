// The text of one edit model as lines of raw bytes. Each line keeps the bytes
// of its own line end (CR LF, LF or CR, whatever the text had), so a text read
// from a file is written back byte for byte. Lines are split at the primary
// line-end character only; a line's text ends at its first primary character
// or CR, so bytes after a lone CR stay stored (and saved) without being part
// of the line's text. The last line has no line end. Positions are byte
// columns. Owned by one model; window thread only.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tv::ide {

// A position: zero-based line and byte column.
struct SECEditLineCol {
  int32_t line = 0;
  int32_t col = 0;
  bool operator==(const SECEditLineCol&) const = default;
  auto operator<=>(const SECEditLineCol&) const = default;
};

// A range, start to end (exclusive), and one word for its user.
struct SECEditLineColPair {
  SECEditLineCol start;
  SECEditLineCol end;
  uint32_t word = 0;
};

class LineStore {
 public:
  LineStore() { reset(); }

  // One empty line; line ends LF with a leading CR.
  void reset();

  int32_t line_count() const { return static_cast<int32_t>(lines_.size()); }
  // Length of the line's text, without its line end; -1 outside the text.
  int32_t line_length(int32_t line) const;
  // Length with the line end (the last line: its length).
  int32_t raw_line_length(int32_t line) const;
  // The line's text (without its line end), or an empty view outside.
  std::string_view line_text(int32_t line) const;
  // The line's stored bytes, line end included.
  std::string_view raw_line(int32_t line) const;

  char primary() const { return primary_; }
  char leading() const { return leading_; }
  void set_primary(char c) { primary_ = c; }
  void set_leading(char c) { leading_ = c; }
  // The line break the model inserts: the leading character (when not 0) and
  // the primary one.
  std::string line_break() const;

  // Whether (line, col) is a position of the text (col at most the length).
  bool valid(SECEditLineCol p) const;

  // insert: the bytes at p (they may hold line ends). Returns false for an
  // invalid position; else *after is the position just after them.
  bool insert(SECEditLineCol p, std::string_view bytes, SECEditLineCol* after);
  // erase: from a to b (exclusive); b's column -1 (or line -1) means the end
  // of a's line, its line end included. False for an invalid range.
  bool erase(SECEditLineCol a, SECEditLineCol b);
  // Normalises a range end as erase and copy read it; false when invalid.
  bool resolve(SECEditLineCol a, SECEditLineCol* b) const;
  // copy: the bytes from a to b (exclusive, as erase).
  bool copy(SECEditLineCol a, SECEditLineCol b, std::string* out) const;

  // Byte offsets from the start of the text.
  int64_t offset_of(SECEditLineCol p) const;
  SECEditLineCol position_of(int64_t offset) const;

  // Appends bytes at the end of the text (reading a file: no positions to
  // check). Returns the number of lines added.
  int32_t append(std::string_view bytes);

  // Every stored byte in order.
  std::string all_bytes() const;
  size_t byte_size() const;

 private:
  // The length of a line's text within its raw bytes.
  size_t text_length(const std::string& raw) const;

  std::vector<std::string> lines_;
  char primary_ = '\n';
  char leading_ = '\r';
};

}  // namespace tv::ide
