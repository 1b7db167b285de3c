// The formats the web server and its handler programs share over the handler
// link: the payload of a link packet (TviisPacket) with its kinds, the request
// variable buffer (EVARBUF) with its Evarpkt records, a checked reader and a
// writer of that buffer, and the table of variable names and codes.
// Callers: webserver/ (server side), channels/ (the "cgi://" handler side), tests, fuzz.
// Thread safety: no shared state; the reader and writer are used by one thread.
// Every integer is little-endian; every offset below is shared between
// processes -- stored, never renumber.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

#include "common/kdx_status.h"

namespace tv::common {

// ---- the link packet's payload -------------------------------------------------------
// The payload that follows the 24-byte IPC packet header (common/ipc_layout.h):
//
// | payload bytes | field        | meaning                                          |
// |---------------|--------------|--------------------------------------------------|
// | 0-7           | cookie       | the server's request; opaque, echoed by the handler |
// | 8-11          | status       | u32; in replies the server's status (7 = more)   |
// | 12-15         | type         | u32, TviisPacketType                             |
// | 16-19         | size         | i32: bytes of data, or (type 3) the room offered |
// | 20-23         | reply length | i32: bytes of data the server put in its reply   |
// | 24-           | data         | size bytes; for type 21 two u16 codes            |
struct TviisPacket {
  uint64_t cookie;       // 0: request cookie
  uint32_t status;       // 8: odd = success
  uint32_t type;         // 12: TviisPacketType
  int32_t size;          // 16: data bytes / room offered
  int32_t reply_length;  // 20: data bytes of a reply
};
static_assert(sizeof(TviisPacket) == 24);
static_assert(offsetof(TviisPacket, cookie) == 0);
static_assert(offsetof(TviisPacket, status) == 8);
static_assert(offsetof(TviisPacket, type) == 12);
static_assert(offsetof(TviisPacket, size) == 16);
static_assert(offsetof(TviisPacket, reply_length) == 20);
inline constexpr uint32_t kTviisHeaderSize = 24;  // payload bytes before the data

// Packet kinds (stored -- never renumber). 0 comes from the server; the rest
// from a handler, answered (where noted) by posting the same packet back.
enum TviisPacketType : uint32_t {
  kTviisRequest = 0,      // server -> slot 8: a new request (cookie set)
  kTviisEnd = 1,          // the handler ended the request (status = its result); no reply
  kTviisVarSize = 2,      // reply: status 1, reply length = the EVARBUF's total size
  kTviisVarRead = 3,      // reply: the next chunk at data; status 7 more follows, 1 last
  kTviisOutput = 4,       // size bytes of reply output; no reply
  kTviisValidate = 5,     // reply: status 1 sound, 206 not
  kTviisFailedTwice = 6,  // counted by the server; no reply
  kTviisConnCheck = 7,    // data = a variable name + NUL; reply status 1 / 8 / 0, or 7 ask again (reply not drained)
  kTviisVarRange = 21,    // data = u16 first, u16 last code; reply once added
};

inline constexpr uint32_t kTviisServerPayload = 65532;   // payload of a packet the server makes
inline constexpr uint32_t kTviisHandlerData = 32768;     // most data bytes a handler sends at once
inline constexpr uint32_t kTviisServerSlots = 8;         // slots 0..7: the server's queues
inline constexpr uint32_t kTviisRequestSlot = 8;         // slot 8: requests wait for handlers
inline constexpr uint32_t kTviisChannelSlots = 128;      // slots of a handler channel
inline constexpr uint32_t kTviisStatusMore = 7;          // a chunk with more to follow
inline constexpr uint32_t kTviisStatusUnsound = 206;     // the EVARBUF failed its check
// An end's status (stored -- never renumber): the handler refused its own
// reply because a record printed into the reply's head held a line end of
// its own (it would have made header lines the program never printed); the
// server answers 500.
inline constexpr uint32_t kTviisStatusBadHead = 500;
inline constexpr char kTviisConnCheckName[] = "TVIIS_HANDLER_CONNECTION_CHK";

// The payload's header and its data, checked against the bytes the payload
// really holds (`length`, from ipc_packet_payload): false when the payload is
// shorter than the header or the size field is negative or runs past the end.
// For type 3 the size is room offered, not data: use tviis_packet_room.
// On success *data points at payload + 24 and *data_length = size.
[[nodiscard]] bool tviis_packet_read(const uint8_t* payload, uint32_t length, TviisPacket* header,
                                     const uint8_t** data, uint32_t* data_length);
// The room a type-3 packet offers for a chunk: its size field cut to the
// payload's own capacity after the header (0 for a negative size or a payload
// shorter than its header).
[[nodiscard]] uint32_t tviis_packet_room(const TviisPacket& header, uint32_t length);
// Writes the header into a payload of at least 24 bytes.
void tviis_packet_write(uint8_t* payload, const TviisPacket& header);

// ---- the EVARBUF -------------------------------------------------------------------------
// | bytes | field          | meaning                                             |
// |-------|----------------|-----------------------------------------------------|
// | 0-3   | total size     | u32: bytes of the whole buffer, header included     |
// | 4-7   | mark           | u32: 0x012A29BC                                      |
// | 8-15  | write position | u64: the writer's cursor (offset of the end record); readers ignore it |
// | 16-   | records        | Evarpkt records, ended by a record whose size word is 0 |
//
// Evarpkt:
// | bytes | field       | meaning                                                |
// |-------|-------------|--------------------------------------------------------|
// | 0-3   | size        | i32: bytes of the record, these 8 included; 0 ends the list |
// | 4-5   | code        | u16: the variable code (501 header line, 503 form field) |
// | 6     | name length | u8: form field: its name's length; header line: its colon's position; else 0 |
// | 7     | flags       | u8: bit 0 set on form fields (the name compares with case) |
// | 8-    | name        | name length bytes, no terminator (a header line's name is the start of the line) |
// | then  | data        | the value and one NUL that the size counts             |
inline constexpr uint32_t kEvarbufMark = 0x012A29BC;
inline constexpr uint32_t kEvarbufHeaderSize = 16;
inline constexpr uint32_t kEvarpktHeaderSize = 8;
inline constexpr uint16_t kEvarCodeHeader = 501;
inline constexpr uint16_t kEvarCodeHttp = 502;
inline constexpr uint16_t kEvarCodeForm = 503;
inline constexpr uint8_t kEvarFlagForm = 1;

// One record as the reader hands it out; the views point into the buffer.
struct EvarRecord {
  uint32_t offset;        // of the record in the buffer
  int32_t size;           // its size word
  uint16_t code;
  uint8_t flags;
  std::string_view name;  // name length bytes at byte 8
  std::string_view data;  // the rest of the record, its NUL included when present
  // The value without its one trailing NUL.
  [[nodiscard]] std::string_view value() const {
    return !data.empty() && data.back() == '\0' ? data.substr(0, data.size() - 1) : data;
  }
};

// The check of a received EVARBUF, done once before any record is used:
// 1 sound, 206 not. Sound means: at least 20 bytes; the size word equals
// `expected` (the size announced for it) and is no more than the `bytes`
// held; the mark is right; from byte 16 every record has a size of at least
// 8 + its name length and leaves room for the next size word inside the total
// size, and the list ends with a size word of 0 inside it.
[[nodiscard]] Status evarbuf_check(const uint8_t* buf, size_t bytes, uint32_t expected);

// Walks the records of a buffer that evarbuf_check found sound; every record
// is checked again as it is read, so a reader over a buffer that was never
// checked still stays inside it (it ends early instead).
class EvarbufReader {
 public:
  EvarbufReader(const uint8_t* buf, size_t bytes);
  // The next record; false at the end record or at the first record that does
  // not fit (then bad() is true).
  [[nodiscard]] bool next(EvarRecord* out);
  [[nodiscard]] bool bad() const { return bad_; }

 private:
  const uint8_t* buf_;
  size_t limit_;  // min(bytes, total size word)
  size_t at_ = kEvarbufHeaderSize;
  bool bad_ = false;
};

// Builds an EVARBUF: records are appended in order; the buffer's total size is
// exactly what it holds (header, records, the 4-byte end record).
class EvarbufWriter {
 public:
  EvarbufWriter();
  // Appends a record whose data is value and a NUL. False (nothing added) for a
  // name over 255 bytes or a buffer that would pass 2 GB.
  bool add(uint16_t code, std::string_view name, std::string_view value, uint8_t flags);
  // A header line as received (without its line end): code 501, name length
  // the position of the first colon followed by a blank or control character
  // (the line's length when none, at most 255), flags 0, the whole line as data.
  bool add_header_line(std::string_view line);
  // The buffer as built so far, always a sound EVARBUF.
  [[nodiscard]] uint32_t size() const { return static_cast<uint32_t>(buf_.size()); }
  [[nodiscard]] const uint8_t* data() const { return buf_.data(); }
  [[nodiscard]] const std::vector<uint8_t>& bytes() const { return buf_; }

 private:
  void close_list();
  std::vector<uint8_t> buf_;
};

// ---- the variable table ------------------------------------------------------------------
// 112 rows of name and code in code order; a row's index is its position.
struct TviisVariable {
  const char* name;
  uint16_t code;
};
inline constexpr size_t kTviisVariableCount = 112;
[[nodiscard]] const TviisVariable* tviis_variables();
// The row whose name equals `name` without regard to ASCII case: its index, or -1.
[[nodiscard]] int tviis_variable_index(std::string_view name);
// The name of a code, or null when no row has it.
[[nodiscard]] const char* tviis_variable_name(uint16_t code);
// The index of the row of a code, or -1.
[[nodiscard]] int tviis_variable_index_of_code(uint16_t code);

// Little-endian helpers for the formats above.
inline uint32_t tviis_get_u32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
inline void tviis_put_u32(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v), p[1] = uint8_t(v >> 8), p[2] = uint8_t(v >> 16), p[3] = uint8_t(v >> 24);
}
inline uint16_t tviis_get_u16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
inline void tviis_put_u16(uint8_t* p, uint16_t v) { p[0] = uint8_t(v), p[1] = uint8_t(v >> 8); }

}  // namespace tv::common
