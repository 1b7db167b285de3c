// The shared formats of the handler link: the packet payload's checked view,
// the EVARBUF's check, reader and writer, and the variable table.
#include "common/handler_packet.h"

#include <strings.h>

#include <limits>

namespace tv::common {

// ---- packets --------------------------------------------------------------------------------

bool tviis_packet_read(const uint8_t* payload, uint32_t length, TviisPacket* header, const uint8_t** data,
                       uint32_t* data_length) {
  if (!payload || length < kTviisHeaderSize) return false;
  memcpy(header, payload, sizeof *header);
  if (header->size < 0 || static_cast<uint32_t>(header->size) > length - kTviisHeaderSize) return false;
  if (data) *data = payload + kTviisHeaderSize;
  if (data_length) *data_length = static_cast<uint32_t>(header->size);
  return true;
}

uint32_t tviis_packet_room(const TviisPacket& header, uint32_t length) {
  if (header.size <= 0 || length < kTviisHeaderSize) return 0;
  return std::min(static_cast<uint32_t>(header.size), length - kTviisHeaderSize);
}

void tviis_packet_write(uint8_t* payload, const TviisPacket& header) { memcpy(payload, &header, sizeof header); }

// ---- the EVARBUF --------------------------------------------------------------------------------

namespace {

// Reads the record at `at` of a buffer whose usable end is `limit`: 1 a record,
// 10 the end record, 0 a record that does not fit. A record must leave room for
// the size word after it, so that the walk can never step outside the buffer.
int read_record(const uint8_t* buf, size_t limit, size_t at, EvarRecord* out) {
  if (at > limit || limit - at < 4) return 0;
  int32_t size = static_cast<int32_t>(tviis_get_u32(buf + at));
  if (size == 0) return 10;
  if (size < static_cast<int32_t>(kEvarpktHeaderSize)) return 0;
  if (static_cast<size_t>(size) > limit - at || limit - at - static_cast<size_t>(size) < 4) return 0;
  uint8_t name_length = buf[at + 6];
  if (kEvarpktHeaderSize + name_length > static_cast<uint32_t>(size)) return 0;
  out->offset = static_cast<uint32_t>(at);
  out->size = size;
  out->code = tviis_get_u16(buf + at + 4);
  out->flags = buf[at + 7];
  const char* p = reinterpret_cast<const char*>(buf + at + kEvarpktHeaderSize);
  out->name = std::string_view(p, name_length);
  out->data = std::string_view(p + name_length, static_cast<size_t>(size) - kEvarpktHeaderSize - name_length);
  return 1;
}

}  // namespace

Status evarbuf_check(const uint8_t* buf, size_t bytes, uint32_t expected) {
  if (!buf || bytes < kEvarbufHeaderSize + 4) return kTviisStatusUnsound;
  uint32_t total = tviis_get_u32(buf);
  if (total != expected || total > bytes || total < kEvarbufHeaderSize + 4) return kTviisStatusUnsound;
  if (tviis_get_u32(buf + 4) != kEvarbufMark) return kTviisStatusUnsound;
  size_t at = kEvarbufHeaderSize;
  for (;;) {
    EvarRecord r;
    int k = read_record(buf, total, at, &r);
    if (k == 10) return kst::SUCCESS;
    if (k == 0) return kTviisStatusUnsound;
    at += static_cast<size_t>(r.size);
  }
}

EvarbufReader::EvarbufReader(const uint8_t* buf, size_t bytes) : buf_(buf), limit_(0) {
  if (buf && bytes >= kEvarbufHeaderSize + 4) limit_ = std::min<size_t>(bytes, tviis_get_u32(buf));
  if (limit_ < kEvarbufHeaderSize + 4) {
    limit_ = 0;
    bad_ = true;
  }
}

bool EvarbufReader::next(EvarRecord* out) {
  if (bad_ || limit_ == 0) return false;
  int k = read_record(buf_, limit_, at_, out);
  if (k != 1) {
    if (k == 0) bad_ = true;
    limit_ = 0;  // the walk is over
    return false;
  }
  at_ += static_cast<size_t>(out->size);
  return true;
}

EvarbufWriter::EvarbufWriter() {
  buf_.assign(kEvarbufHeaderSize, 0);
  tviis_put_u32(buf_.data() + 4, kEvarbufMark);
  close_list();
}

void EvarbufWriter::close_list() {
  // invariant: the buffer always ends with the end record, and its size word
  // and cursor describe it, so it is sound between any two appends.
  size_t end = buf_.size();
  buf_.resize(end + 4, 0);
  tviis_put_u32(buf_.data() + end, 0);
  tviis_put_u32(buf_.data(), static_cast<uint32_t>(buf_.size()));
  uint64_t cursor = end;
  memcpy(buf_.data() + 8, &cursor, 8);
}

bool EvarbufWriter::add(uint16_t code, std::string_view name, std::string_view value, uint8_t flags) {
  if (name.size() > 255) return false;
  size_t size = kEvarpktHeaderSize + name.size() + value.size() + 1;
  if (size > static_cast<size_t>(std::numeric_limits<int32_t>::max()) - buf_.size() - 8) return false;
  size_t at = buf_.size() - 4;  // over the end record
  buf_.resize(at + size);
  uint8_t* p = buf_.data() + at;
  tviis_put_u32(p, static_cast<uint32_t>(size));
  tviis_put_u16(p + 4, code);
  p[6] = static_cast<uint8_t>(name.size());
  p[7] = flags;
  if (!name.empty()) memcpy(p + 8, name.data(), name.size());
  if (!value.empty()) memcpy(p + 8 + name.size(), value.data(), value.size());
  p[size - 1] = 0;
  close_list();
  return true;
}

bool EvarbufWriter::add_header_line(std::string_view line) {
  size_t colon = line.size();
  for (size_t i = 0; i < line.size(); ++i) {
    if (line[i] != ':') continue;
    if (i + 1 == line.size() || static_cast<unsigned char>(line[i + 1]) <= ' ') {
      colon = i;
      break;
    }
  }
  if (colon > 255) return false;
  // The name is the start of the line itself: the record holds the line once.
  size_t size = kEvarpktHeaderSize + line.size() + 1;
  if (size > static_cast<size_t>(std::numeric_limits<int32_t>::max()) - buf_.size() - 8) return false;
  size_t at = buf_.size() - 4;
  buf_.resize(at + size);
  uint8_t* p = buf_.data() + at;
  tviis_put_u32(p, static_cast<uint32_t>(size));
  tviis_put_u16(p + 4, kEvarCodeHeader);
  p[6] = static_cast<uint8_t>(colon);
  p[7] = 0;
  if (!line.empty()) memcpy(p + 8, line.data(), line.size());
  p[size - 1] = 0;
  close_list();
  return true;
}

// ---- the variable table --------------------------------------------------------------------------

namespace {

constexpr TviisVariable kTable[kTviisVariableCount] = {
    {"Unknown", 0},
    {"URL", 1},
    {"SCRIPT_NAME", 2},
    {"PATH_INFO", 3},
    {"PATH_TRANSLATED", 4},
    {"QUERY_STRING", 5},
    {"REMOTE_ADDR", 6},
    {"REQUEST_METHOD", 7},
    {"CONTENT_LENGTH", 8},
    {"CONTENT_TYPE", 9},
    {"REMOTE_PORT", 10},
    {"HTTP_VERSION", 11},
    {"SERVER_PORT", 12},
    {"SERVER_PORT_SECURE", 13},
    {"SERVER_PROTOCOL", 14},
    {"SERVER_SOFTWARE", 15},
    {"GATEWAY_INTERFACE", 16},
    {"SERVER_NAME", 17},
    {"CGI_ALL_FORM_DATA", 18},
    {"CERT_FLAGS", 101},
    {"CERT_COOKIE", 102},
    {"CERT_ISSUER", 103},
    {"CERT_KEYSIZE", 104},
    {"CERT_SERIALNUMBER", 105},
    {"CERT_SUBJECT", 106},
    {"TVINS_WS_VERSION", 201},
    {"TVINS_WS_UPTIME", 202},
    {"TVINS_WS_THREADS_MAX", 203},
    {"TVINS_WS_THREADS_TOT", 204},
    {"TVINS_WS_THREADS_BUSY", 205},
    {"TVINS_WS_THREADS_IDLE", 206},
    {"TVINS_WS_THREADS_PEND", 207},
    {"TVINS_WS_REQ_TOT", 208},
    {"TVINS_WS_REQ_PEND", 209},
    {"TVINS_WS_REQ_ACTIVE", 210},
    {"TVINS_WS_REQ_TICKS", 211},
    {"TVINS_WS_REQ_TICKS_HI", 212},
    {"TVINS_WS_REQ_HI_URL", 213},
    {"TVINS_WS_REQ_HI_TIME", 214},
    {"TVINS_WS_WAIT_TICKS", 215},
    {"TVINS_WS_WAIT_TICKS_HI", 216},
    {"TVINS_WS_WAIT_HI_URL", 217},
    {"TVINS_WS_WAIT_HI_TIME", 218},
    {"TVINS_WS_RECV_TICKS", 219},
    {"TVINS_WS_RECV_TICKS_HI", 220},
    {"TVINS_WS_RECV_HI_URL", 221},
    {"TVINS_WS_RECV_HI_TIME", 222},
    {"TVINS_WS_SEND_TICKS", 223},
    {"TVINS_WS_SEND_TICKS_HI", 224},
    {"TVINS_WS_SEND_HI_URL", 225},
    {"TVINS_WS_SEND_HI_TIME", 226},
    {"TVINS_WS_ERRORS_BUSY", 227},
    {"TVINS_WS_ERRORS_USER", 228},
    {"TVINS_WS_ERRORS_SERVER", 229},
    {"TVINS_WS_ERRORS_ACCEPT", 230},
    {"TVINS_WS_ERRORS_RECV", 231},
    {"TVINS_WS_ERRORS_SEND", 232},
    {"TVINS_WS_LASTERR_USER", 233},
    {"TVINS_WS_LASTERR_SERVER", 234},
    {"TVINS_WS_LASTERR_ACCEPT", 235},
    {"TVINS_WS_LASTERR_RECV", 236},
    {"TVINS_WS_LASTERR_SEND", 237},
    {"TVINS_WS_EVARBUF_FAILTWO", 238},
    {"TVINS_WS_EVARBUF_VAL", 239},
    {"TVINS_WS_EVARBUF_VAL_FAIL", 240},
    {"TVINS_WS_ERRORS_USER_1", 241},
    {"TVINS_WS_ERRORS_USER_2", 242},
    {"TVINS_WS_ERRORS_USER_3", 243},
    {"TVINS_WS_ERRORS_USER_4", 244},
    {"TVINS_WS_ERRORS_USER_5", 245},
    {"TVINS_WS_ERRORS_USER_6", 246},
    {"TVINS_WS_ERRORS_USER_7", 247},
    {"TVINS_WS_ERRORS_USER_8", 248},
    {"TVINS_WS_ERRORS_SERV_1", 249},
    {"TVINS_WS_ERRORS_SERV_2", 250},
    {"TVINS_WS_ERRORS_SERV_3", 251},
    {"TVINS_WS_ERRORS_SERV_4", 252},
    {"TVINS_WS_ERRORS_SERV_5", 253},
    {"TVINS_WS_ERRORS_SERV_6", 254},
    {"TVINS_WS_ERRORS_SERV_7", 255},
    {"TVINS_WS_ERRORS_SERV_8", 256},
    {"TVINS_WS_ERRORS_ACCEPT_1", 257},
    {"TVINS_WS_ERRORS_ACCEPT_2", 258},
    {"TVINS_WS_ERRORS_ACCEPT_3", 259},
    {"TVINS_WS_ERRORS_ACCEPT_4", 260},
    {"TVINS_WS_ERRORS_ACCEPT_5", 261},
    {"TVINS_WS_ERRORS_ACCEPT_6", 262},
    {"TVINS_WS_ERRORS_ACCEPT_7", 263},
    {"TVINS_WS_ERRORS_ACCEPT_8", 264},
    {"TVINS_WS_ERRORS_RECV_1", 265},
    {"TVINS_WS_ERRORS_RECV_2", 266},
    {"TVINS_WS_ERRORS_RECV_3", 267},
    {"TVINS_WS_ERRORS_RECV_4", 268},
    {"TVINS_WS_ERRORS_RECV_5", 269},
    {"TVINS_WS_ERRORS_RECV_6", 270},
    {"TVINS_WS_ERRORS_RECV_7", 271},
    {"TVINS_WS_ERRORS_RECV_8", 272},
    {"TVINS_WS_ERRORS_SEND_1", 273},
    {"TVINS_WS_ERRORS_SEND_2", 274},
    {"TVINS_WS_ERRORS_SEND_3", 275},
    {"TVINS_WS_ERRORS_SEND_4", 276},
    {"TVINS_WS_ERRORS_SEND_5", 277},
    {"TVINS_WS_ERRORS_SEND_6", 278},
    {"TVINS_WS_ERRORS_SEND_7", 279},
    {"TVINS_WS_ERRORS_SEND_8", 280},
    {"ALL_RAW", 401},
    {"ALL_HTTP", 402},
    {"HEADER_", 501},
    {"HTTP_", 502},
    {"FORM_", 503},
    {"TVINS_WS_STATS_RESET", 601},
    {"TVINS_WS_SHUTDOWN", 602},
};

}  // namespace

const TviisVariable* tviis_variables() { return kTable; }

int tviis_variable_index(std::string_view name) {
  for (size_t i = 0; i < kTviisVariableCount; ++i) {
    const char* n = kTable[i].name;
    if (strlen(n) == name.size() && strncasecmp(n, name.data(), name.size()) == 0) return static_cast<int>(i);
  }
  return -1;
}

int tviis_variable_index_of_code(uint16_t code) {
  for (size_t i = 0; i < kTviisVariableCount; ++i)
    if (kTable[i].code == code) return static_cast<int>(i);
  return -1;
}

const char* tviis_variable_name(uint16_t code) {
  int i = tviis_variable_index_of_code(code);
  return i < 0 ? nullptr : kTable[i].name;
}

}  // namespace tv::common
