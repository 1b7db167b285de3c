// The run-file container (".tvrun"): a deployed program's source lines,
// compressed and scrambled inside a plain-text envelope of CR LF lines.
//
// Sections, told apart by keyword lines (compared after trimming):
//   preamble, "$required", required lines, "$end_required", plain lines,
//   "$code", plain lines, an empty line, the code text in lines of 72
//   characters, an empty line, "$end_code", plain lines.
// The required lines stay readable; two hashes of them are sealed inside the
// scrambled header, so editing them makes the file unloadable. The code text
// holds a 6-character seed, two header blocks and the data blocks; a data
// block is a run of items (16-bit length and bytes) of under 2048 bytes,
// deflated, check-summed, word-scrambled by a seed and written in a base64
// manner over a per-block window of a 128-character symbol table.
//
// The container knows nothing of the language: an item is a byte string of at
// most 1932 bytes. It reads and writes whole lines through the callbacks of
// its context; every operation returns a container status (odd is success).
// One context per open run file; not shared between threads.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace tv::compiler {

// Container statuses.
inline constexpr int kTvrunOk = 1;
inline constexpr int kTvrunNoMemory = 2;
inline constexpr int kTvrunCheckFailed = 6;
inline constexpr int kTvrunTooLong = 8;
inline constexpr int kTvrunReadFailed = 36;
inline constexpr int kTvrunInflateFailed = 40;
inline constexpr int kTvrunEndRequired = 50;
inline constexpr int kTvrunEndCode = 52;
inline constexpr int kTvrunNotKeyed = 54;
inline constexpr int kTvrunBadTextLength = 60;
inline constexpr int kTvrunBadSymbol = 62;
inline constexpr int kTvrunBadPadding = 64;
inline constexpr int kTvrunHeaderLength = 70;
inline constexpr int kTvrunItemTooLong = 72;
inline constexpr int kTvrunBadState = 80;
inline constexpr int kTvrunBadKind = 82;
inline constexpr int kTvrunItemPastBlock = 84;

inline constexpr int kTvrunMaxItem = 1932;
inline constexpr int kTvrunMaxRequiredLine = 2048;
inline constexpr int kTvrunBlockLimit = 2048;  // a data block stays below this
inline constexpr int kTvrunTextBuffer = 3584;  // an encoded block stays below this
inline constexpr int kTvrunLineWidth = 72;

// The header record's layout (little-endian byte offsets).
inline constexpr int kHdrSize = 0, kHdrVersion = 4, kHdrTitle = 12, kHdrItemCapacity = 28, kHdrItemUsed = 32,
                     kHdrItemOffset = 36, kHdrSlotOffset = 40, kHdrSlotCapacity = 44, kHdrSlotCount = 48,
                     kHdrKind = 52, kHdrCheck = 120, kHdrHashA = 124, kHdrHashB = 128, kHdrItems = 132;
inline constexpr int kHeaderPlain = 2, kHeaderKeyed = 5;
inline constexpr int kWriterHeaderSize = 136;
inline constexpr int kReaderHeaderSize = 28672;

// Record kinds after trimming.
enum RecordKind : int { kRecText = 0, kRecEmpty = 1, kRecRequired = 2, kRecEndRequired = 3, kRecCode = 4, kRecEndCode = 5 };

// Context states.
enum TvrunState : int { kTvBeforeRequired = 0, kTvInRequired = 1, kTvAfterRequired = 2, kTvAfterCode = 3,
                        kTvInCodeText = 4, kTvClosed = 5 };

struct TVRUN_CTX {
  int state = kTvBeforeRequired;
  std::vector<unsigned char> header;   // the header record (size field set)
  int32_t key1 = 0, key2 = 0;          // the key pair (0, 0 without a password)
  uint32_t seed = 0;                   // the running seed
  // Writing: one line (without its line end); 0 or a failure status of the caller's.
  std::function<int(std::string_view)> write_line;
  // Reading: the next line into the string; 0, 245 at the end, or another failure.
  std::function<int(std::string&)> read_line;
  int64_t bytes_written = 0;           // counting 2 per line end
  std::string text;                    // encoded characters not yet written / consumed
  std::vector<unsigned char> block;    // the data block being filled or read
  size_t read_position = 0;
  int write_failure = 0;               // the first failure of write_line
};

// The trimmed view of a record: bytes <= 32 or >= 128 dropped at both ends.
std::string_view tvrun$trim(std::string_view record);
int tvrun$classify(std::string_view trimmed);

// A zeroed context whose header is `header_size` bytes (rounded up to 8).
int tvrun$alloc(TVRUN_CTX& ctx, int header_size);
// Fills the header of a plain header of the writer (136 bytes).
void tvrun$init_plain_header(TVRUN_CTX& ctx);
// Turns a plain header into a keyed one (before state 3).
int tvrun$make_keyed(TVRUN_CTX& ctx, uint32_t check);
void tvrun$set_keys(TVRUN_CTX& ctx, int32_t key1, int32_t key2);

// Writer: the next line of the file.
int tvrun$put_record(TVRUN_CTX& ctx, std::string_view text);

// Reader.
int tvrun$open_read(TVRUN_CTX& ctx);
int tvrun$check_header(TVRUN_CTX& ctx, std::string& line);
int tvrun$read_block(TVRUN_CTX& ctx);
int tvrun$get_item(TVRUN_CTX& ctx, size_t capacity, std::string& item);
int tvrun$free(TVRUN_CTX& ctx);

// Header accessors.
int32_t tvrun$header_int(const TVRUN_CTX& ctx, int offset);
bool tvrun$header_keyed(const TVRUN_CTX& ctx);
int tvrun$check_value(const TVRUN_CTX& ctx, uint32_t& check);

// The password keys of a deployment password (already reduced to upper-case
// letters and digits): key 1, key 2 and the 10-bit check value; all 0 for
// an empty password.
struct PasswordKeys {
  int32_t key1 = 0;
  int32_t key2 = 0;
  uint32_t check = 0;
};
PasswordKeys deploy$password_keys(std::string_view password);
// The typed password as the keys take it: upper case, cut at a ctrl/Z,
// letters and digits only.
std::string password_dialog_filter(std::string_view typed);

}  // namespace tv::compiler
