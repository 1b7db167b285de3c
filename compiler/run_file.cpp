// The run-file container: record trimming and kinds, the writer's state
// machine, the reader, block encoding and decoding, and the password keys.
//
// Constants of the format (the same in writer and reader, and in
// scripts/tvrun_reader.py; stored -- never change):
//   (1) fold multiplier of the required hashes and block checks: 16777619;
//   (2) seed step before each data block: 0x9E3779B9;
//   (3) symbol-table offset of the 6-character seed: 17;
//   (4) word operation from a seed s: (s >> 7) & 3 -> complement, add s,
//       subtract s, exclusive-or s;
//   (5) the 128-entry symbol table: entry i is kSymbols[(i * 29) % 93], over
//       the 93 printable characters other than blank and "=" (any 64
//       consecutive entries are distinct, which is all decoding needs);
//   (6) password folds: key 1 multiplier 31, key 2 multiplier 65599, check
//       value a 16-bit fold with multiplier 131, low 10 bits kept.
#include "compiler/run_file.h"

#include <zlib.h>

#include <cstring>

namespace tv::compiler {

namespace {

constexpr uint32_t kFoldMultiplier = 16777619u;   // (1)
constexpr uint32_t kSeedStep = 0x9E3779B9u;       // (2)
constexpr int kSeedOffset = 17;                   // (3)
constexpr int kEndOfFile = 245;

// (5): the printable characters, blank and "=" left out.
constexpr char kSymbols[] =
    "!\"#$%&'()*+,-./0123456789:;<>?@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_`abcdefghijklmnopqrstuvwxyz{|}~";
static_assert(sizeof kSymbols - 1 == 93);

char symbol(int index) { return kSymbols[(index * 29) % 93]; }

void put_u32(unsigned char* p, uint32_t v) {
  p[0] = static_cast<unsigned char>(v);
  p[1] = static_cast<unsigned char>(v >> 8);
  p[2] = static_cast<unsigned char>(v >> 16);
  p[3] = static_cast<unsigned char>(v >> 24);
}
uint32_t get_u32(const unsigned char* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

void header_put(TVRUN_CTX& ctx, int offset, uint32_t v) { put_u32(ctx.header.data() + offset, v); }
uint32_t header_get(const TVRUN_CTX& ctx, int offset) { return get_u32(ctx.header.data() + offset); }

// One line's contribution to the required hashes: its length, then its text
// as little-endian words (zero padded). A folds first to last, B last to first.
void fold_required(TVRUN_CTX& ctx, std::string_view trimmed) {
  // The words folded: the length, then the text four bytes at a time (the
  // last group zero-padded); A forwards, B backwards. No allocation: a run
  // file may hold millions of such lines.
  const size_t groups = (trimmed.size() + 3) / 4;
  auto word = [&](size_t i) -> uint32_t {
    if (i == 0) return static_cast<uint32_t>(trimmed.size());
    unsigned char w[4] = {0, 0, 0, 0};
    const size_t at = (i - 1) * 4;
    for (size_t k = 0; k < 4 && at + k < trimmed.size(); ++k) w[k] = static_cast<unsigned char>(trimmed[at + k]);
    return get_u32(w);
  };
  uint32_t a = header_get(ctx, kHdrHashA), b = header_get(ctx, kHdrHashB);
  for (size_t i = 0; i <= groups; ++i) a = a * kFoldMultiplier + word(i);
  for (size_t i = groups + 1; i-- > 0;) b = b * kFoldMultiplier + word(i);
  header_put(ctx, kHdrHashA, a);
  header_put(ctx, kHdrHashB, b);
}

uint32_t fold_words(const unsigned char* p, size_t words) {
  uint32_t v = 0;
  for (size_t i = 0; i < words; ++i) v = v * kFoldMultiplier + get_u32(p + 4 * i);
  return v;
}

// (4)
void transform_words(unsigned char* p, size_t words, uint32_t seed, bool undo) {
  const int op = static_cast<int>((seed >> 7) & 3);
  for (size_t i = 0; i < words; ++i) {
    uint32_t w = get_u32(p + 4 * i);
    switch (op) {
      case 0: w = ~w; break;
      case 1: w = undo ? w - seed : w + seed; break;
      case 2: w = undo ? w + seed : w - seed; break;
      default: w ^= seed; break;
    }
    put_u32(p + 4 * i, w);
  }
}

void append_value(std::string& out, uint32_t value, int chars, int offset) {
  for (int i = 0; i < chars; ++i) out.push_back(symbol(offset + static_cast<int>((value >> (6 * i)) & 63)));
}

// The value of a character in the window starting at offset, or -1.
int symbol_value(char c, int offset) {
  for (int v = 0; v < 64; ++v)
    if (symbol(offset + v) == c) return v;
  return -1;
}

int decode_value(std::string_view text, int chars, int offset, uint32_t& value) {
  value = 0;
  for (int i = 0; i < chars; ++i) {
    const int v = symbol_value(text[static_cast<size_t>(i)], offset);
    if (v < 0) return kTvrunBadSymbol;
    value |= static_cast<uint32_t>(v) << (6 * i);
  }
  return kTvrunOk;
}

void encode_bytes(std::string& out, const unsigned char* p, size_t n, int offset) {
  for (size_t i = 0; i < n; i += 3) {
    const size_t left = n - i;
    const uint32_t group = uint32_t(p[i]) << 16 | (left > 1 ? uint32_t(p[i + 1]) << 8 : 0) | (left > 2 ? p[i + 2] : 0);
    out.push_back(symbol(offset + static_cast<int>((group >> 18) & 63)));
    out.push_back(symbol(offset + static_cast<int>((group >> 12) & 63)));
    out.push_back(left > 1 ? symbol(offset + static_cast<int>((group >> 6) & 63)) : '=');
    out.push_back(left > 2 ? symbol(offset + static_cast<int>(group & 63)) : '=');
  }
}

int decode_bytes(std::string_view text, int offset, std::vector<unsigned char>& out) {
  if (text.size() % 4 != 0) return kTvrunBadTextLength;
  out.clear();
  for (size_t i = 0; i < text.size(); i += 4) {
    int pad = 0;
    uint32_t group = 0;
    for (int k = 0; k < 4; ++k) {
      const char c = text[i + static_cast<size_t>(k)];
      int v = 0;
      if (c == '=') {
        ++pad;
        if (i + 4 != text.size() || k < 2) return kTvrunBadPadding;
      } else {
        if (pad > 0) return kTvrunBadPadding;
        v = symbol_value(c, offset);
        if (v < 0) return kTvrunBadSymbol;
      }
      group = group << 6 | static_cast<uint32_t>(v);
    }
    // Bits that padding drops must be zero: one text, one block.
    if ((pad == 1 && (group & 0xFF) != 0) || (pad == 2 && (group & 0xFFFF) != 0)) return kTvrunBadPadding;
    out.push_back(static_cast<unsigned char>(group >> 16));
    if (pad < 2) out.push_back(static_cast<unsigned char>(group >> 8));
    if (pad < 1) out.push_back(static_cast<unsigned char>(group));
  }
  return kTvrunOk;
}

int write_line(TVRUN_CTX& ctx, std::string_view line) {
  if (ctx.write_failure != 0) return ctx.write_failure;
  const int rc = ctx.write_line ? ctx.write_line(line) : 0;
  if (rc != 0) {
    ctx.write_failure = rc;
    return rc;
  }
  ctx.bytes_written += static_cast<int64_t>(line.size()) + 2;
  return 0;
}

// Every complete 72-character line of the text buffer.
int flush_text(TVRUN_CTX& ctx, bool all) {
  size_t at = 0;
  int rc = 0;
  while (rc == 0 && ctx.text.size() - at >= static_cast<size_t>(kTvrunLineWidth)) {
    rc = write_line(ctx, std::string_view(ctx.text).substr(at, kTvrunLineWidth));
    at += kTvrunLineWidth;
  }
  if (rc == 0 && all && at < ctx.text.size()) {
    rc = write_line(ctx, std::string_view(ctx.text).substr(at));
    at = ctx.text.size();
  }
  ctx.text.erase(0, at);
  return rc;
}

// Encodes one block of bytes with a block seed into the text buffer.
int encode_block(TVRUN_CTX& ctx, const unsigned char* data, size_t n, uint32_t seed) {
  const int offset = static_cast<int>(seed & 63);
  std::vector<unsigned char> buf(2 + 2558 + 8, 0);
  uLongf out_len = 2558;
  int flag = 1;
  size_t length = 0;
  if (compress(buf.data() + 2, &out_len, data, static_cast<uLong>(n)) == Z_OK) {
    length = out_len;
  } else {
    // Compression failed: the raw block, framed as the reader expects for flag
    // 0 (a 16-bit length, then the bytes).
    flag = 0;
    if (n > 2558) return kTvrunTooLong;
    std::memcpy(buf.data() + 2, data, n);
    length = n;
  }
  buf[0] = static_cast<unsigned char>(length);
  buf[1] = static_cast<unsigned char>(length >> 8);
  const size_t words = (length + 5) / 4;
  const uint32_t check = flag ? (fold_words(buf.data(), words) & 0xFFFFFF) : 0;
  transform_words(buf.data(), words, seed, false);
  std::string encoded;
  encode_bytes(encoded, buf.data(), words * 4, offset);
  if (encoded.size() >= static_cast<size_t>(kTvrunTextBuffer)) return kTvrunTooLong;
  append_value(ctx.text, static_cast<uint32_t>(encoded.size()), 3, offset);
  append_value(ctx.text, check, 4, offset);
  append_value(ctx.text, static_cast<uint32_t>(flag), 1, offset);
  ctx.text += encoded;
  return flush_text(ctx, false) == 0 ? kTvrunOk : kTvrunReadFailed;
}

// The slot values a data block's seed is chosen from.
uint32_t next_block_seed(TVRUN_CTX& ctx) {
  ctx.seed += kSeedStep;
  const int64_t s = static_cast<int32_t>(ctx.seed);
  const bool keyed = tvrun$header_keyed(ctx);
  const int64_t count = keyed ? 5 : 2;
  const int i = static_cast<int>((s < 0 ? -s : s) % count);
  uint32_t value;
  if (keyed) {
    const uint32_t values[5] = {static_cast<uint32_t>(ctx.key1), static_cast<uint32_t>(ctx.key2),
                                header_get(ctx, kHdrCheck), header_get(ctx, kHdrHashA), header_get(ctx, kHdrHashB)};
    value = values[i];
  } else {
    value = header_get(ctx, i == 0 ? kHdrHashA : kHdrHashB);
  }
  return value + static_cast<uint32_t>(ctx.key1) + static_cast<uint32_t>(ctx.key2);
}

int flush_data_block(TVRUN_CTX& ctx) {
  if (ctx.block.empty()) return kTvrunOk;
  const int rc = encode_block(ctx, ctx.block.data(), ctx.block.size(), next_block_seed(ctx));
  ctx.block.clear();
  return rc;
}

// State 4 begins: the seed, then the header record as two blocks.
int begin_code_text(TVRUN_CTX& ctx) {
  const uint32_t hash_b = header_get(ctx, kHdrHashB);
  append_value(ctx.text, hash_b, 6, kSeedOffset);
  ctx.seed = hash_b;
  int rc = encode_block(ctx, ctx.header.data(), 128, hash_b);
  if (rc != kTvrunOk) return rc;
  const uint32_t second = tvrun$header_keyed(ctx) ? header_get(ctx, kHdrCheck) : header_get(ctx, kHdrHashA);
  return encode_block(ctx, ctx.header.data() + 128, ctx.header.size() - 128, second);
}

// ---- reading ----------------------------------------------------------------

int read_record(TVRUN_CTX& ctx, std::string& line) {
  if (!ctx.read_line) return kTvrunReadFailed;
  const int rc = ctx.read_line(line);
  if (rc != 0) return kTvrunReadFailed;  // end of file (245) or a read failure alike
  return kTvrunOk;
}

int fill_text(TVRUN_CTX& ctx, size_t n) {
  std::string line;
  while (ctx.text.size() < n) {
    const int rc = read_record(ctx, line);
    if (rc != kTvrunOk) return rc;
    const std::string_view t = tvrun$trim(line);
    if (t.empty()) {
      ctx.state = kTvClosed;
      return kTvrunEndCode;
    }
    ctx.text.append(t);
  }
  return kTvrunOk;
}

// Decodes the next block with seed s into out; raw tells a flag-0 block.
int decode_block(TVRUN_CTX& ctx, uint32_t seed, std::vector<unsigned char>& out, bool& raw) {
  const int offset = static_cast<int>(seed & 63);
  int rc = fill_text(ctx, 8);
  if (rc != kTvrunOk) return rc;
  uint32_t length = 0, check = 0, flag = 0;
  if ((rc = decode_value(ctx.text, 3, offset, length)) != kTvrunOk) return rc;
  if (length >= static_cast<uint32_t>(kTvrunTextBuffer)) return kTvrunTooLong;
  if ((rc = decode_value(std::string_view(ctx.text).substr(3), 4, offset, check)) != kTvrunOk) return rc;
  if ((rc = decode_value(std::string_view(ctx.text).substr(7), 1, offset, flag)) != kTvrunOk) return rc;
  if (flag > 1) return kTvrunBadSymbol;
  rc = fill_text(ctx, length + 8);
  if (rc != kTvrunOk) return rc == kTvrunEndCode ? kTvrunReadFailed : rc;
  std::vector<unsigned char> data;
  rc = decode_bytes(std::string_view(ctx.text).substr(8, length), offset, data);
  ctx.text.erase(0, length + 8);
  if (rc != kTvrunOk) return rc;
  const size_t words = data.size() / 4;
  if (words == 0) return kTvrunBadTextLength;
  data.resize(words * 4);
  transform_words(data.data(), words, seed, true);
  const size_t stored = size_t(data[0]) | size_t(data[1]) << 8;
  if ((stored + 5) / 4 != words) return kTvrunHeaderLength;
  // The padding behind the data is zero as written (the 24-bit check does
  // not see the last word's high byte).
  for (size_t i = 2 + stored; i < data.size(); ++i)
    if (data[i] != 0) return kTvrunCheckFailed;
  raw = flag == 0;
  if (raw) {
    out.assign(data.begin() + 2, data.begin() + 2 + static_cast<std::ptrdiff_t>(stored));
    return kTvrunOk;
  }
  if ((fold_words(data.data(), words) & 0xFFFFFF) != check) return kTvrunCheckFailed;
  out.assign(static_cast<size_t>(kTvrunBlockLimit), 0);
  uLongf out_len = static_cast<uLongf>(out.size());
  if (uncompress(out.data(), &out_len, data.data() + 2, static_cast<uLong>(stored)) != Z_OK)
    return kTvrunInflateFailed;
  out.resize(out_len);
  return kTvrunOk;
}

}  // namespace

// ---- records ------------------------------------------------------------------

std::string_view tvrun$trim(std::string_view record) {
  // Compared as signed bytes against 32: blanks, controls and every byte of
  // 128 or more are trimmed.
  auto trimmed = [](char c) { return static_cast<signed char>(c) <= 32; };
  size_t b = 0, e = record.size();
  while (b < e && trimmed(record[b])) ++b;
  while (e > b && trimmed(record[e - 1])) --e;
  return record.substr(b, e - b);
}

int tvrun$classify(std::string_view t) {
  if (t.empty()) return kRecEmpty;
  if (t == "$required") return kRecRequired;
  if (t == "$end_required") return kRecEndRequired;
  if (t == "$code") return kRecCode;
  if (t == "$end_code") return kRecEndCode;
  return kRecText;
}

int tvrun$alloc(TVRUN_CTX& ctx, int header_size) {
  ctx = TVRUN_CTX{};
  const size_t size = (static_cast<size_t>(header_size) + 7) / 8 * 8;
  ctx.header.assign(size, 0);
  header_put(ctx, kHdrSize, static_cast<uint32_t>(size));
  ctx.block.reserve(kTvrunBlockLimit);
  return kTvrunOk;
}

void tvrun$init_plain_header(TVRUN_CTX& ctx) {
  const uint32_t size = header_get(ctx, kHdrSize);
  std::memcpy(ctx.header.data() + kHdrVersion, "1.0-000", 8);
  std::memcpy(ctx.header.data() + kHdrTitle, "TVRUN V1.1", 10);
  header_put(ctx, kHdrItemCapacity, size - 132);
  header_put(ctx, kHdrItemUsed, 0);
  header_put(ctx, kHdrItemOffset, 132);
  header_put(ctx, kHdrSlotOffset, 124);
  header_put(ctx, kHdrSlotCapacity, 5);
  header_put(ctx, kHdrSlotCount, 2);
  header_put(ctx, kHdrKind, kHeaderPlain);
}

int tvrun$make_keyed(TVRUN_CTX& ctx, uint32_t check) {
  if (ctx.state >= kTvAfterCode) return kTvrunBadState;
  header_put(ctx, kHdrSlotCount, header_get(ctx, kHdrSlotCount) + 3);
  header_put(ctx, kHdrKind, header_get(ctx, kHdrKind) + 3);
  header_put(ctx, kHdrSlotOffset, header_get(ctx, kHdrSlotOffset) - 4);
  header_put(ctx, kHdrCheck, check);
  return kTvrunOk;
}

void tvrun$set_keys(TVRUN_CTX& ctx, int32_t key1, int32_t key2) {
  ctx.key1 = key1;
  ctx.key2 = key2;
}

int32_t tvrun$header_int(const TVRUN_CTX& ctx, int offset) {
  return static_cast<int32_t>(header_get(ctx, offset));
}

bool tvrun$header_keyed(const TVRUN_CTX& ctx) { return header_get(ctx, kHdrKind) == kHeaderKeyed; }

int tvrun$check_value(const TVRUN_CTX& ctx, uint32_t& check) {
  if (!tvrun$header_keyed(ctx)) return kTvrunNotKeyed;
  check = header_get(ctx, kHdrCheck);
  return kTvrunOk;
}

// ---- writing --------------------------------------------------------------------

int tvrun$put_record(TVRUN_CTX& ctx, std::string_view text) {
  if (text.size() > static_cast<size_t>(kTvrunMaxItem)) return kTvrunItemTooLong;
  const std::string_view trimmed = tvrun$trim(text);
  const int kind = tvrun$classify(trimmed);
  auto written = [&](int rc) { return rc == 0 ? kTvrunOk : kTvrunReadFailed; };
  switch (ctx.state) {
    case kTvBeforeRequired:
      if (kind <= kRecEmpty) return written(write_line(ctx, text));
      if (kind != kRecRequired) return kTvrunBadState;
      ctx.state = kTvInRequired;
      return written(write_line(ctx, trimmed));
    case kTvInRequired:
      if (kind <= kRecEmpty) {
        fold_required(ctx, trimmed);
        return written(write_line(ctx, text));
      }
      if (kind != kRecEndRequired) return kTvrunBadState;
      ctx.state = kTvAfterRequired;
      return written(write_line(ctx, trimmed));
    case kTvAfterRequired:
      if (kind <= kRecEmpty) return written(write_line(ctx, text));
      if (kind != kRecCode) return kTvrunBadState;
      ctx.state = kTvAfterCode;
      return written(write_line(ctx, trimmed));
    case kTvAfterCode: {
      if (kind == kRecText) return written(write_line(ctx, text));
      if (kind != kRecEmpty) return kTvrunBadState;
      ctx.state = kTvInCodeText;
      if (write_line(ctx, "") != 0) return kTvrunReadFailed;
      return begin_code_text(ctx);
    }
    case kTvInCodeText: {
      if (kind == kRecEndCode) {
        int rc = flush_data_block(ctx);
        if (rc != kTvrunOk) return rc;
        if (flush_text(ctx, true) != 0 || write_line(ctx, "") != 0) return kTvrunReadFailed;
        ctx.state = kTvClosed;
        return written(write_line(ctx, trimmed));
      }
      if (kind > kRecEmpty) return kTvrunBadState;
      // An item: the block is encoded first when the item would bring it to
      // the block limit.
      if (ctx.block.size() + 2 + text.size() >= static_cast<size_t>(kTvrunBlockLimit)) {
        const int rc = flush_data_block(ctx);
        if (rc != kTvrunOk) return rc;
      }
      ctx.block.push_back(static_cast<unsigned char>(text.size()));
      ctx.block.push_back(static_cast<unsigned char>(text.size() >> 8));
      ctx.block.insert(ctx.block.end(), text.begin(), text.end());
      return kTvrunOk;
    }
    case kTvClosed:
      if (kind <= kRecEmpty) return written(write_line(ctx, text));
      return kTvrunBadState;
    default:
      return kTvrunBadKind;
  }
}

// ---- reading --------------------------------------------------------------------

int tvrun$open_read(TVRUN_CTX& ctx) {
  if (ctx.state != kTvBeforeRequired) return kTvrunBadState;
  std::string line;
  for (;;) {
    const int rc = read_record(ctx, line);
    if (rc != kTvrunOk) return rc;
    if (tvrun$classify(tvrun$trim(line)) == kRecRequired) {
      ctx.state = kTvInRequired;
      return kTvrunOk;
    }
  }
}

int tvrun$check_header(TVRUN_CTX& ctx, std::string& out) {
  if (ctx.state != kTvInRequired) return kTvrunBadState;
  std::string line;
  const int rc = read_record(ctx, line);
  if (rc != kTvrunOk) return rc;
  const std::string_view t = tvrun$trim(line);
  if (tvrun$classify(t) == kRecEndRequired) {
    ctx.state = kTvAfterRequired;
    return kTvrunEndRequired;
  }
  fold_required(ctx, t);
  if (t.size() > static_cast<size_t>(kTvrunMaxRequiredLine)) return kTvrunTooLong;
  out.assign(t);
  return kTvrunOk;
}

int tvrun$read_block(TVRUN_CTX& ctx) {
  if (ctx.state != kTvAfterRequired && ctx.state != kTvAfterCode) return kTvrunBadState;
  std::string line;
  while (ctx.state == kTvAfterRequired) {
    const int rc = read_record(ctx, line);
    if (rc != kTvrunOk) return rc;
    if (tvrun$classify(tvrun$trim(line)) == kRecCode) ctx.state = kTvAfterCode;
  }
  while (ctx.state == kTvAfterCode) {
    const int rc = read_record(ctx, line);
    if (rc != kTvrunOk) return rc;
    if (tvrun$trim(line).empty()) ctx.state = kTvInCodeText;
  }
  int rc = fill_text(ctx, 6);
  if (rc != kTvrunOk) return rc == kTvrunEndCode ? kTvrunReadFailed : rc;
  uint32_t seed = 0;
  if ((rc = decode_value(ctx.text, 6, kSeedOffset, seed)) != kTvrunOk) return rc;
  ctx.text.erase(0, 6);
  ctx.seed = seed;
  std::vector<unsigned char> first, second;
  bool raw = false;
  if ((rc = decode_block(ctx, seed, first, raw)) != kTvrunOk) return rc == kTvrunEndCode ? kTvrunReadFailed : rc;
  if (first.size() != 128) return kTvrunHeaderLength;
  const bool keyed = get_u32(first.data() + kHdrKind) == kHeaderKeyed;
  const uint32_t second_seed = keyed ? get_u32(first.data() + kHdrCheck) : header_get(ctx, kHdrHashA);
  if ((rc = decode_block(ctx, second_seed, second, raw)) != kTvrunOk)
    return rc == kTvrunEndCode ? kTvrunReadFailed : rc;
  const uint32_t total = get_u32(first.data() + kHdrSize);
  if (total != second.size() + 128 || total < kWriterHeaderSize) return kTvrunHeaderLength;
  const uint32_t hash_a = header_get(ctx, kHdrHashA), hash_b = header_get(ctx, kHdrHashB);
  ctx.header = first;
  ctx.header.insert(ctx.header.end(), second.begin(), second.end());
  ctx.block.clear();
  ctx.read_position = 0;
  if (header_get(ctx, kHdrHashA) != hash_a || header_get(ctx, kHdrHashB) != hash_b) return kTvrunCheckFailed;
  return kTvrunOk;
}

int tvrun$get_item(TVRUN_CTX& ctx, size_t capacity, std::string& item) {
  if (ctx.state != kTvInCodeText) return ctx.state == kTvClosed ? kTvrunEndCode : kTvrunBadState;
  if (ctx.read_position >= ctx.block.size()) {
    bool raw = false;
    const int rc = decode_block(ctx, next_block_seed(ctx), ctx.block, raw);
    ctx.read_position = 0;
    if (rc != kTvrunOk) {
      ctx.block.clear();
      return rc;
    }
  }
  if (ctx.read_position + 2 > ctx.block.size()) return kTvrunItemPastBlock;
  const size_t n = size_t(ctx.block[ctx.read_position]) | size_t(ctx.block[ctx.read_position + 1]) << 8;
  ctx.read_position += 2;
  if (n > capacity) return kTvrunTooLong;
  if (ctx.read_position + n > ctx.block.size()) return kTvrunItemPastBlock;
  item.assign(reinterpret_cast<const char*>(ctx.block.data() + ctx.read_position), n);
  ctx.read_position += n;
  return kTvrunOk;
}

int tvrun$free(TVRUN_CTX& ctx) {
  if (ctx.state != kTvClosed) return kTvrunBadState;
  ctx = TVRUN_CTX{};
  return kTvrunOk;
}

// ---- passwords ------------------------------------------------------------------

PasswordKeys deploy$password_keys(std::string_view password) {
  PasswordKeys k;
  if (password.empty()) return k;
  uint32_t a = 0, b = 0;
  uint16_t c = 0;
  for (unsigned char ch : password) {
    a = a * 31u + ch;
    b = b * 65599u + ch;
    c = static_cast<uint16_t>(c * 131u + ch);
  }
  k.key1 = static_cast<int32_t>(a);
  k.key2 = static_cast<int32_t>(b);
  k.check = c & 0x3FFu;
  return k;
}

std::string password_dialog_filter(std::string_view typed) {
  std::string out;
  for (char c : typed) {
    if (c == 26) break;
    if (c >= 'a' && c <= 'z') out.push_back(static_cast<char>(c - 32));
    else if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) out.push_back(c);
  }
  return out;
}

}  // namespace tv::compiler
