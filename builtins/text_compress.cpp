// The fixed-table text coder: encoder with a 64-bit bit accumulator, decoder
// through a first-level look-up of kLookBits bits and the code tree for the
// few longer codes.
#include "builtins/text_compress.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#include "builtins/intrinsic_frame.h"
#include "builtins/internal.h"
#include "runtime/status_codes.h"

namespace tv::builtins {
namespace {

struct CodeEntry {
  uint8_t length;  // 2..17 bits
  uint32_t code;   // bit 0 written first
};
using CodeTable = std::array<CodeEntry, 257>;

constexpr CodeTable kTables[3] = {
#include "builtins/text_code_tables.inc"
};

constexpr int kEscape = 256;
constexpr int kLookBits = 11;

// Decoder of one table: the binary code tree (node pairs; a leaf holds the
// one's complement of its symbol in its first cell) and a look-up of the
// first kLookBits bits giving a symbol and its length, or for a longer code
// the tree node reached after those bits.
struct Decoder {
  std::array<std::array<int32_t, 2>, 513> tree{};  // 256 inner nodes suffice for 257 leaves
  struct Look {
    int16_t value;  // symbol (length <= kLookBits) or tree node (length 0)
    uint8_t length;
  };
  std::array<Look, 1u << kLookBits> look{};

  explicit Decoder(const CodeTable& t) {
    int nodes = 1;
    tree[0] = {0, 0};
    for (int s = 0; s < 257; ++s) {
      int node = 0;
      for (int b = 0; b < t[s].length; ++b) {
        const int bit = (t[s].code >> b) & 1;
        if (b + 1 == t[s].length) {
          tree[size_t(nodes)] = {~s, 0};
          tree[size_t(node)][size_t(bit)] = nodes++;
        } else {
          if (tree[size_t(node)][size_t(bit)] == 0) {
            tree[size_t(nodes)] = {0, 0};
            tree[size_t(node)][size_t(bit)] = nodes++;
          }
          node = tree[size_t(node)][size_t(bit)];
        }
      }
    }
    for (uint32_t v = 0; v < look.size(); ++v) {
      int node = 0, b = 0;
      while (b < kLookBits && tree[size_t(node)][0] >= 0) node = tree[size_t(node)][(v >> b++) & 1];
      if (tree[size_t(node)][0] < 0) look[v] = {int16_t(~tree[size_t(node)][0]), uint8_t(b)};
      else look[v] = {int16_t(node), 0};
    }
  }
  static bool leaf(const std::array<int32_t, 2>& n) { return n[0] < 0; }
};

const Decoder& decoder(int table) {
  static const Decoder d[3] = {Decoder(kTables[0]), Decoder(kTables[1]), Decoder(kTables[2])};
  return d[table - 1];
}

// Bit writer into a caller buffer; bits past `end` are never stored.
class BitWriter {
 public:
  BitWriter(uint8_t* out, uint8_t* end) : out_(out), end_(end) {}
  void put(const CodeEntry& e) {
    acc_ |= uint64_t(e.code) << fill_;
    fill_ += e.length;
    bits_ += e.length;
    while (fill_ >= 8) {
      if (out_ < end_) *out_++ = uint8_t(acc_);
      acc_ >>= 8;
      fill_ -= 8;
    }
  }
  void flush() {
    if (fill_ > 0 && out_ < end_) *out_++ = uint8_t(acc_);
    acc_ = 0;
    fill_ = 0;
  }
  int64_t bits() const { return bits_; }

 private:
  uint8_t* out_;
  uint8_t* end_;
  uint64_t acc_ = 0;
  int fill_ = 0;
  int64_t bits_ = 0;
};

}  // namespace

int text$choose_code_table(int64_t n, const uint8_t* in) {
  const int64_t step = n / 32 > 0 ? n / 32 : 1;
  int best = 1;
  int64_t best_sum = 100000;
  for (int t = 1; t <= 3; ++t) {
    int64_t sum = 0;
    for (int64_t i = 0; i < n; i += step) sum += kTables[t - 1][in[i]].length;
    if (sum < best_sum) {
      best_sum = sum;
      best = t;
    }
  }
  return best;
}

int text$compress(const uint8_t* in, int64_t n, int64_t* capacity, uint8_t* out, int fixed_table) {
  const int64_t c = *capacity;
  const int64_t limit = (c - 4 > 1 ? c - 4 : 1) * 8;
  const int table = fixed_table >= 1 && fixed_table <= 3 ? fixed_table : text$choose_code_table(n, in);
  const CodeTable& t = kTables[table - 1];
  out[0] = uint8_t(table);
  BitWriter w(out + 1, out + c + 1);
  int64_t i = 0;
  while (i < n) {
    const uint8_t b = in[i];
    if (i + 2 < n && in[i + 1] == b && in[i + 2] == b) {
      const int64_t most = n - i < 256 ? n - i : 256;
      int64_t run = 3;
      while (run < most && in[i + run] == b) ++run;
      w.put(t[kEscape]);
      w.put(t[size_t(run)]);  // the count symbol: 3..256
      w.put(t[b]);
      i += run;
    } else {
      w.put(t[b]);
      ++i;
    }
    if (w.bits() >= limit) return -1;
  }
  w.put(t[kEscape]);
  w.put(t[0]);
  w.flush();
  *capacity = 1 + (w.bits() + 7) / 8;
  return 0;
}

namespace {

// Eight bytes from p as one little-endian word (the byte order of the stream:
// bit 0 of byte 0 comes first).
inline uint64_t load_le64(const uint8_t* p) {
  uint64_t v;
  std::memcpy(&v, p, 8);
  if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap64(v);
  return v;
}

// The coded bits after the method byte, taken through a 64-bit buffer whose
// low `have` bits are the next ones of the stream; a refill tops it up with
// whole bytes (one unaligned 8-byte read while 8 bytes remain, byte by byte
// at the end; nothing past the input is read).
struct BitSource {
  const uint8_t* p;     // next byte not yet counted in `have`
  const uint8_t* end;   // past the last coded byte
  uint64_t buf = 0;     // bit 0: the next bit of the stream
  int have = 0;         // valid bits in buf (the bits above them are zero or the same stream bits)
  void refill() {
    if (end - p >= 8) {
      buf |= load_le64(p) << have;
      p += (63 - have) >> 3;
      have |= 56;
      return;
    }
    while (have <= 56 && p < end) {
      buf |= uint64_t(*p++) << have;
      have += 8;
    }
  }
};

// The longest code of the three tables.
constexpr int kMostCodeBits = 17;

// The next symbol (0..256), or -1 when the input ends inside its code.
// The tables' codes are complete (their lengths fill the code space), so
// every path of the tree ends at a leaf within kMostCodeBits.
inline int next_symbol(const Decoder& d, BitSource& s) {
  if (s.have < kMostCodeBits) s.refill();
  uint64_t bits = s.buf;
  const Decoder::Look& l = d.look[bits & ((1u << kLookBits) - 1)];
  int length = l.length;
  int symbol = l.value;
  if (length == 0) {
    int node = l.value;
    length = kLookBits;
    bits >>= kLookBits;
    while (!Decoder::leaf(d.tree[size_t(node)])) {
      node = d.tree[size_t(node)][bits & 1];
      bits >>= 1;
      ++length;
    }
    symbol = ~d.tree[size_t(node)][0];
  }
  if (length > s.have) return -1;
  s.buf >>= length;
  s.have -= length;
  return symbol;
}

// The expansion into out[0..capacity): 0 with *produced; BADFORMAT; STROVF
// when the text is longer than capacity.
int expand_into(const uint8_t* in, int64_t n, uint8_t* out, int64_t capacity, int64_t* produced) {
  *produced = 0;
  if (n < 1 || in[0] < 1 || in[0] > 3) return status::BADFORMAT;
  const Decoder& d = decoder(in[0]);
  BitSource s{in + 1, in + n};
  int64_t o = 0;
  for (;;) {
    const int sym = next_symbol(d, s);
    if (sym < 0) return status::BADFORMAT;
    if (sym < 256) {
      if (o >= capacity) return status::STROVF;
      out[o++] = uint8_t(sym);
      continue;
    }
    const int count = next_symbol(d, s);
    if (count < 0) return status::BADFORMAT;
    if (count == 0) {
      *produced = o;
      return 0;
    }
    const int b = next_symbol(d, s);
    if (b < 0 || b > 255) return status::BADFORMAT;
    if (o + count > capacity) return status::STROVF;
    std::memset(out + o, b, size_t(count));
    o += count;
  }
}

}  // namespace

int text_expand_into(const uint8_t* in, int64_t n, uint8_t* out, int64_t capacity, int64_t* produced) {
  return expand_into(in, n, out, capacity, produced);
}

int text$expand(const uint8_t* in, int64_t n, std::string& out, int64_t limit) {
  // A first guess at the length, grown (and the expansion run again) only for
  // texts of long runs; the text never grows past `limit`.
  int64_t capacity = std::min<int64_t>(limit, std::max<int64_t>(256, 4 * n));
  for (;;) {
    out.resize(size_t(std::max<int64_t>(capacity, 0)));
    int64_t produced = 0;
    const int st = expand_into(in, n, reinterpret_cast<uint8_t*>(out.data()), capacity, &produced);
    if (st == status::STROVF && capacity < limit) {
      capacity = limit / 4 > capacity ? capacity * 4 : limit;
      continue;
    }
    out.resize(size_t(produced));
    return st;
  }
}

std::string str$compress(std::string_view text) {
  const int64_t n = int64_t(text.size());
  std::string work(size_t(n + 6), '\0');
  int64_t capacity = n + 4;
  const auto* in = reinterpret_cast<const uint8_t*>(text.data());
  if (text$compress(in, n, &capacity, reinterpret_cast<uint8_t*>(work.data()), 0) == 0) {
    work.resize(size_t(capacity));
    return work;
  }
  std::string stored;
  stored.reserve(size_t(n + 1));
  stored.push_back('\0');
  stored.append(text);
  return stored;
}

int str$decompress(std::string_view data, std::string& out) {
  out.clear();
  if (data.empty()) return status::BADFORMAT;
  if (data[0] == '\0') {
    out.assign(data.substr(1));
    return 0;
  }
  const int64_t n = int64_t(data.size());
  out.reserve(size_t(std::min<int64_t>(std::max<int64_t>(100000, 3 * n), runtime::kMaxStringLength)));
  return text$expand(reinterpret_cast<const uint8_t*>(data.data()), n, out, runtime::kMaxStringLength);
}

// COMPRESS$(text)
uint8_t* fn$compress$() {
  IntrinsicFrame f;
  const ArgText a = arg_text(f.string(1));
  const std::string out = str$compress(std::string_view(a.p, size_t(a.n)));
  store_text(f.result_string(), out.data(), out.size());
  return f.finish();
}

// DECOMPRESS$(data): 336 for empty data, an unknown method or a cut stream;
// 217 when the text would pass the string limit.
uint8_t* fn$decompress$() {
  IntrinsicFrame f;
  const ArgText a = arg_text(f.string(1));
  std::string out;
  IntrinsicFrame::check(str$decompress(std::string_view(a.p, size_t(a.n)), out));
  store_text(f.result_string(), out.data(), out.size());
  return f.finish();
}

}  // namespace tv::builtins
