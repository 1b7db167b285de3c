// The key value dump.
#include "tools/key_dump.h"

#include <algorithm>
#include <cinttypes>
#include <cstring>
#include <string>
#include <vector>

namespace tv::tools {

namespace {

constexpr int kMostIndent = 24;

// The segment's bytes; those beyond the record are zeros.
std::vector<uint8_t> segment_bytes(const kdx::kdxkeyseg_def* seg, const uint8_t* record, uint32_t length,
                                   size_t at_least) {
  std::vector<uint8_t> b(std::max<size_t>(seg->segsize, at_least), 0);
  if (seg->segoff < length) {
    const size_t n = std::min<size_t>(seg->segsize, length - seg->segoff);
    std::memcpy(b.data(), record + seg->segoff, n);
  }
  return b;
}

template <typename T>
T load(const std::vector<uint8_t>& b) {
  T v;
  std::memcpy(&v, b.data(), sizeof v);
  return v;
}

void print_value(const kdx::kdxkeyseg_def* seg, const uint8_t* record, uint32_t length, std::FILE* out) {
  const uint16_t type = seg->segdatatype;
  switch (type) {
    case 1: case 2: case 3: case 4: case 7: case 8: {
      const std::vector<uint8_t> b = segment_bytes(seg, record, length, 0);
      std::string text(reinterpret_cast<const char*>(b.data()), b.size());
      text.resize(std::strlen(text.c_str()));   // up to the first zero byte
      while (!text.empty() && static_cast<unsigned char>(text.back()) < 32) text.pop_back();
      std::fprintf(out, "\"%s\"", text.c_str());
      return;
    }
    case 11: case 12: std::fprintf(out, "%d", load<int8_t>(segment_bytes(seg, record, length, 1))); return;
    case 13: case 14: std::fprintf(out, "%u", load<uint8_t>(segment_bytes(seg, record, length, 1))); return;
    case 15: case 16: std::fprintf(out, "%d", load<int16_t>(segment_bytes(seg, record, length, 2))); return;
    case 17: case 18: std::fprintf(out, "%u", load<uint16_t>(segment_bytes(seg, record, length, 2))); return;
    case 19: case 20: case 21: case 22: case 37: case 38:
      std::fprintf(out, "%d", load<int32_t>(segment_bytes(seg, record, length, 4)));
      return;
    case 23: case 24:
      std::fprintf(out, "%" PRId64, load<int64_t>(segment_bytes(seg, record, length, 8)));
      return;
    case 25: case 26:
      std::fprintf(out, "%" PRIu64, load<uint64_t>(segment_bytes(seg, record, length, 8)));
      return;
    case 31: case 32: std::fprintf(out, "%g", static_cast<double>(load<float>(segment_bytes(seg, record, length, 4)))); return;
    case 33: case 34: std::fprintf(out, "%g", load<double>(segment_bytes(seg, record, length, 8))); return;
    case 35: case 36: {
      // A REAL: the whole part, then the fraction in units of 10^-16.
      const std::vector<uint8_t> b = segment_bytes(seg, record, length, 16);
      const int64_t whole = load<int64_t>(b);
      int64_t frac;
      std::memcpy(&frac, b.data() + 8, 8);
      const uint64_t afrac = frac < 0 ? 0 - static_cast<uint64_t>(frac) : static_cast<uint64_t>(frac);
      char digits[32];
      std::snprintf(digits, sizeof digits, "%016" PRIu64, afrac);
      size_t n = std::strlen(digits);
      while (n > 1 && digits[n - 1] == '0') --n;
      digits[n] = '\0';
      std::fprintf(out, "%" PRId64 ".%s", whole, digits);
      return;
    }
    case 41: {
      const std::vector<uint8_t> b = segment_bytes(seg, record, length, 8);
      uint32_t blk;
      uint16_t rec, seq;
      std::memcpy(&blk, b.data(), 4);
      std::memcpy(&rec, b.data() + 4, 2);
      std::memcpy(&seq, b.data() + 6, 2);
      std::fprintf(out, "Blk#: %u rec#: %useq#: %u", blk, static_cast<unsigned>(rec), static_cast<unsigned>(seq));
      return;
    }
    default:
      return;   // unicode, custom and octaword types print no value
  }
}

}  // namespace

void kdx_dump_segment_value(const kdx::kdxkeyseg_def* seg, const uint8_t* record, uint32_t length, const char* label,
                            int indent, std::FILE* out) {
  if (out == nullptr) return;
  indent = std::clamp(indent, 0, kMostIndent + 3);
  std::fprintf(out, "%*s%s", indent, "", label);
  print_value(seg, record, length, out);
  std::fprintf(out, "\n");
}

void kdx_dump_key_value(const kdx::kdxkeydef_def* key, const uint8_t* record, uint32_t length, const char* label,
                        int indent, std::FILE* out) {
  if (out == nullptr) return;
  indent = std::clamp(indent, 0, kMostIndent);
  std::fprintf(out, "%*s%s\n", indent, "", label);
  const int segs = std::min<int>(key->numsegs, kdx::kMaxKeySegs);
  for (int i = 0; i < segs; ++i) {
    char seg_label[32];
    std::snprintf(seg_label, sizeof seg_label, "Segment %d Value: ", i);
    kdx_dump_segment_value(&key->keysegs[i], record, length, seg_label, indent + 3, out);
  }
}

}  // namespace tv::tools
