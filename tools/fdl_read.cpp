// The FDL reader: cleans each line, matches it against the keyword table, keeps
// the section rules and applies the keyword to the definition being built.
#include <strings.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "kdx/key_compare.h"
#include "tools/fdl.h"

namespace tv::tools {

namespace ks = kdx::ks;

// ---- data types ----------------------------------------------------------------
namespace {

struct FdlType {
  const char* name;
  uint16_t code;
  const char* dname;   // the descending form, code + 1
  uint32_t size;       // fixed size, 0 for text types
};
// Searched row by row, ascending name then its descending form.
constexpr FdlType kTypes[] = {
    {"string", 1, "dstring", 0},    {"collated", 1, "dcollated", 0}, {"decimal", 1, "ddecimal", 0},
    {"bin2", 17, "dbin2", 2},       {"int2", 15, "dint2", 2},        {"bin4", 21, "dbin4", 4},
    {"int4", 19, "dint4", 4},       {"bin8", 25, "dbin8", 8},        {"int8", 23, "dint8", 8},
    {"stnocase", 3, "dstnocase", 0}, {"rstring", 7, "rdstring", 0},  {"unicode", 5, "dunicode", 0},
    {"bin1", 13, "dbin1", 1},       {"int1", 11, "dint1", 1},        {"bin16", 29, "dbin16", 16},
    {"int16", 27, "dint16", 16},    {"float", 31, "dfloat", 4},      {"double", 33, "ddouble", 8},
    {"r128", 35, "dr128", 16},      {"autoseq", 37, "dautoseq", 4},
};

}  // namespace

uint16_t fdl_type_code(const char* name) {
  for (const FdlType& t : kTypes) {
    if (::strcasecmp(name, t.name) == 0) return t.code;
    if (::strcasecmp(name, t.dname) == 0) return static_cast<uint16_t>(t.code + 1);
  }
  return 0;
}

const char* fdl_type_name(uint16_t code) {
  for (const FdlType& t : kTypes) {
    if (t.code == code) return t.name;
    if (t.code + 1 == code) return t.dname;
  }
  return "";
}

uint32_t fdl_type_size(uint16_t code) { return kdx::kdx_keytype_entry(code); }

// ---- keywords ------------------------------------------------------------------
namespace {

enum Section : int { kNone = 0, kTop = 1, kFile = 2, kRecord = 3, kArea = 4, kKey = 5, kAnalysis = 6 };
constexpr int kAny = -1;

enum Kw : int {
  KW_FILE, KW_NOCACHE, KW_NOCOMPRESS, KW_NOCRC, KW_CRCTYPE, KW_NAME, KW_RECORD, KW_FORMAT, KW_SIZE,
  KW_AREA, KW_ALLOCATION, KW_BUCKET_SIZE, KW_DATA_FILL, KW_KEY, KW_AUTOSEQNUM, KW_TYPE, KW_CHANGES,
  KW_DUPLICATES, KW_ANALYSIS, KW_SEG_DTYPE, KW_SEG_LENGTH, KW_SEG_POSITION,
};

struct Keyword {
  std::string text;
  Kw kw;
  int section;    // the section it belongs to (kAny: every section)
  int opens;      // the section a section keyword opens, else kNone
  int segment;    // n of SEGn_..., else -1
};

// The 115 keywords in the order they are tried.
const std::vector<Keyword>& keywords() {
  static const std::vector<Keyword> table = [] {
    std::vector<Keyword> t = {
        {"FILE", KW_FILE, kTop, kFile, -1},         {"NOCACHE", KW_NOCACHE, kFile, kNone, -1},
        {"NOCOMPRESS", KW_NOCOMPRESS, kFile, kNone, -1}, {"NOCRC", KW_NOCRC, kFile, kNone, -1},
        {"CRCTYPE", KW_CRCTYPE, kFile, kNone, -1},  {"NAME", KW_NAME, kAny, kNone, -1},
        {"RECORD", KW_RECORD, kTop, kRecord, -1},   {"FORMAT", KW_FORMAT, kRecord, kNone, -1},
        {"SIZE", KW_SIZE, kRecord, kNone, -1},      {"AREA", KW_AREA, kTop, kArea, -1},
        {"ALLOCATION", KW_ALLOCATION, kAny, kNone, -1}, {"BUCKET_SIZE", KW_BUCKET_SIZE, kAny, kNone, -1},
        {"DATA_FILL", KW_DATA_FILL, kAny, kNone, -1}, {"KEY", KW_KEY, kTop, kKey, -1},
        {"AUTOSEQNUM", KW_AUTOSEQNUM, kKey, kNone, -1}, {"TYPE", KW_TYPE, kKey, kNone, -1},
        {"CHANGES", KW_CHANGES, kKey, kNone, -1},   {"DUPLICATES", KW_DUPLICATES, kKey, kNone, -1},
        {"ANALYSIS", KW_ANALYSIS, kTop, kAnalysis, -1},
    };
    for (int n = 0; n < 32; ++n) {
      const std::string seg = "SEG" + std::to_string(n);
      t.push_back({seg + "_DTYPE", KW_SEG_DTYPE, kKey, kNone, n});
      t.push_back({seg + "_LENGTH", KW_SEG_LENGTH, kKey, kNone, n});
      t.push_back({seg + "_POSITION", KW_SEG_POSITION, kKey, kNone, n});
    }
    return t;
  }();
  return table;
}

bool outside_printable(unsigned char c) { return c < 33 || c > 126; }

// Cleaning of one raw line (the four steps in order).
std::string clean_line(const std::string& raw) {
  // (1) unprintable characters off both ends
  size_t b = 0, e = raw.size();
  while (b < e && outside_printable(static_cast<unsigned char>(raw[b]))) ++b;
  while (e > b && outside_printable(static_cast<unsigned char>(raw[e - 1]))) --e;
  const std::string s = raw.substr(b, e - b);
  std::string out;
  bool quoted = false;
  for (size_t i = 0; i < s.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    if (quoted) {
      out += static_cast<char>(c);
      if (c == '"') {
        if (i + 1 < s.size() && s[i + 1] == '"') out += s[++i];   // "" stays two characters
        else quoted = false;
      }
      continue;
    }
    if (c == '!') break;                                            // (2) comment
    if (c == '"') {
      quoted = true;
      out += '"';
    } else if (outside_printable(c)) {                              // (3) one space per run
      if (out.empty() || out.back() != ' ') out += ' ';
    } else {
      out += static_cast<char>(std::toupper(c));                    // (4) upper case
    }
  }
  return out;
}

// A number: optional sign and decimal digits up to a space or the end. False for
// anything else and for a value outside [lo, hi].
bool parse_number(const std::string& v, int64_t lo, int64_t hi, int64_t* out) {
  size_t i = 0;
  bool neg = false;
  if (i < v.size() && (v[i] == '+' || v[i] == '-')) neg = v[i++] == '-';
  const size_t digits = i;
  int64_t n = 0;
  while (i < v.size() && v[i] != ' ') {
    if (v[i] < '0' || v[i] > '9') return false;
    n = n * 10 + (v[i] - '0');
    if (n > (int64_t{1} << 40)) return false;   // far beyond every field
    ++i;
  }
  if (i == digits) return false;
  if (neg) n = -n;
  if (n < lo || n > hi) return false;
  *out = n;
  return true;
}

constexpr int64_t kU32Max = 0xFFFFFFFFll;

// The NAME value: the quoted text (a doubled quote is one quote) with its case,
// or the word up to the next space.
std::string name_value(const std::string& v) {
  std::string out;
  if (!v.empty() && v[0] == '"') {
    for (size_t i = 1; i < v.size(); ++i) {
      if (v[i] == '"') {
        if (i + 1 < v.size() && v[i + 1] == '"') {
          out += '"';
          ++i;
          continue;
        }
        break;
      }
      out += v[i];
    }
    return out;
  }
  const size_t sp = v.find(' ');
  return sp == std::string::npos ? v : v.substr(0, sp);
}

struct Reader {
  FdlDefinition* def;
  int section = kTop;
  int current_key = -1;       // index into def->keys, -1 none
  bool caller_named = false;  // the caller gave the output name
  bool file_named = false;    // a NAME of a FILE section was taken

  // Keys 0..n exist (each new one with the defaults); 60 past 254 keys.
  kdx::KDX_STATUS ensure_key(int64_t n) {
    while (static_cast<int64_t>(def->keys.size()) <= n) {
      if (def->keys.size() >= 254) return ks::BADKEYDEF;
      FdlKey k;
      k.fillpct = def->fillpct;
      def->keys.push_back(std::move(k));
    }
    return ks::SUCCESS;
  }

  void finish_key(FdlKey* k) {
    k->keysize = 0;
    for (FdlSegment& s : k->segs) {
      if (s.segdatatype == 0) s.segdatatype = k->defdatatype != 0 ? k->defdatatype : 1;
      const uint32_t fixed = fdl_type_size(s.segdatatype);
      if (s.segsize < fixed) s.segsize = fixed;
      k->keysize += s.segsize;
    }
  }

  void close_section() {
    if (section == kArea) current_key = -1;
    if (section == kKey && current_key >= 0) finish_key(&def->keys[static_cast<size_t>(current_key)]);
    section = kTop;
  }

  // Applies one cleaned line; *stop is set by ANALYSIS.
  kdx::KDX_STATUS line(const std::string& text, bool* stop) {
    const Keyword* kw = nullptr;
    for (const Keyword& k : keywords()) {
      if (text.compare(0, k.text.size(), k.text) == 0) {
        kw = &k;
        break;
      }
    }
    if (kw == nullptr) return ks::SUCCESS;   // no keyword: skipped
    if (kw->opens != kNone) close_section();
    if (kw->section != kAny && kw->section != section) return ks::FDLCONTEXT;
    const std::string value = text.size() > kw->text.size() ? text.substr(kw->text.size() + 1) : std::string();
    if (kw->opens != kNone) section = kw->opens;
    if (kw->kw == KW_ANALYSIS) {
      *stop = true;
      return ks::SUCCESS;
    }
    FdlKey* key = current_key >= 0 ? &def->keys[static_cast<size_t>(current_key)] : nullptr;
    int64_t n = 0;
    switch (kw->kw) {
      case KW_FILE:
      case KW_RECORD:
        return ks::SUCCESS;
      case KW_NOCACHE: def->fileflags |= 0x2; return ks::SUCCESS;
      case KW_NOCOMPRESS: def->fileflags |= 0x1; return ks::SUCCESS;
      case KW_NOCRC: def->fileflags |= 0x8; return ks::SUCCESS;
      case KW_CRCTYPE:
        if (value == "FULL") def->fileflags = (def->fileflags & ~0x300u) | 0x80u;
        else if (value == "FAST") def->fileflags = (def->fileflags & ~0x280u) | 0x100u;
        return ks::SUCCESS;
      case KW_NAME: {
        if (section == kFile) {
          if (!caller_named && !file_named) {
            def->file_name = name_value(value).substr(0, 1023);
            file_named = true;
          }
        } else if (section == kKey && key != nullptr) {
          key->keyname = name_value(value).substr(0, 31);   // longer names are cut
        }
        return ks::SUCCESS;
      }
      case KW_FORMAT:
        if (value == "FIXED") def->fileflags |= 0x4;
        return ks::SUCCESS;
      case KW_SIZE:
        if (!parse_number(value, 0, kU32Max, &n)) return ks::FDLSYNTAX;
        def->inirecsize = static_cast<uint32_t>(n);
        return ks::SUCCESS;
      case KW_AREA: {
        if (!parse_number(value, 0, 254, &n)) return ks::FDLSYNTAX;
        if (n == 0) {
          current_key = -1;
          return ks::SUCCESS;
        }
        const kdx::KDX_STATUS st = ensure_key(n - 1);
        if (!kdx::kdx_ok(st)) return st;
        current_key = static_cast<int>(n - 1);
        return ks::SUCCESS;
      }
      case KW_ALLOCATION:
        return parse_number(value, INT64_MIN / 2, kU32Max, &n) ? ks::SUCCESS : ks::FDLSYNTAX;
      case KW_BUCKET_SIZE:
        if (!parse_number(value, 0, kU32Max, &n)) return ks::FDLSYNTAX;
        if (section != kFile && key != nullptr) {
          key->keybktsize = static_cast<uint32_t>(n);
          def->small_key_buckets = true;
        } else {
          def->databktsize = static_cast<uint32_t>(n);
        }
        return ks::SUCCESS;
      case KW_DATA_FILL:
        if (!parse_number(value, 0, kU32Max, &n)) return ks::FDLSYNTAX;
        if (n > 80) n = 80;
        if (section != kFile && key != nullptr) key->fillpct = static_cast<uint32_t>(n);
        else def->fillpct = static_cast<uint32_t>(n);
        return ks::SUCCESS;
      case KW_KEY: {
        if (!parse_number(value, 0, 254, &n)) return ks::FDLSYNTAX;
        const kdx::KDX_STATUS st = ensure_key(n);
        if (!kdx::kdx_ok(st)) return st;
        current_key = static_cast<int>(n);
        return ks::SUCCESS;
      }
      default:
        break;
    }
    // The keywords of a KEY section: the section rule guarantees a current key.
    if (key == nullptr) return ks::FDLCONTEXT;
    switch (kw->kw) {
      case KW_AUTOSEQNUM:
        if (!parse_number(value, 0, kU32Max, &n)) return ks::FDLSYNTAX;
        key->autoseqnum = static_cast<uint32_t>(n);
        return ks::SUCCESS;
      case KW_TYPE: {
        const uint16_t code = fdl_type_code(value.c_str());
        if (code == 0) return ks::FDLSYNTAX;
        key->defdatatype = code;
        return ks::SUCCESS;
      }
      case KW_CHANGES:
        if (value == "NO") key->keyflag |= kdx::KDX_KF_NOCHANGE;
        return ks::SUCCESS;
      case KW_DUPLICATES:
        if (value == "NO") key->keyflag |= kdx::KDX_KF_NODUPS;
        return ks::SUCCESS;
      case KW_SEG_DTYPE:
      case KW_SEG_LENGTH:
      case KW_SEG_POSITION: {
        uint16_t code = 0;
        if (kw->kw == KW_SEG_DTYPE) {
          code = fdl_type_code(value.c_str());
          if (code == 0) return ks::FDLSYNTAX;
        } else if (!parse_number(value, 0, kw->kw == KW_SEG_LENGTH ? 0xFFFF : kU32Max, &n)) {
          return ks::FDLSYNTAX;
        }
        while (static_cast<int>(key->segs.size()) <= kw->segment) key->segs.push_back(FdlSegment{});
        FdlSegment& s = key->segs[static_cast<size_t>(kw->segment)];
        if (kw->kw == KW_SEG_DTYPE) s.segdatatype = code;
        else if (kw->kw == KW_SEG_LENGTH) s.segsize = static_cast<uint32_t>(n);
        else s.segoff = static_cast<uint32_t>(n);
        return ks::SUCCESS;
      }
      default:
        return ks::SUCCESS;
    }
  }
};

// A segment keyword past the 32 segments the format holds ("SEG32_LENGTH"): the
// table has no such keyword, and skipping the line would drop part of the key.
bool names_segment_beyond_format(const std::string& text) {
  if (text.compare(0, 3, "SEG") != 0) return false;
  size_t i = 3;
  uint64_t n = 0;
  while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])) && n < 1000) n = n * 10 + (text[i++] - '0');
  if (i == 3 || i >= text.size() || text[i] != '_') return false;
  const std::string rest = text.substr(i + 1);
  const bool seg_word = rest.compare(0, 5, "DTYPE") == 0 || rest.compare(0, 6, "LENGTH") == 0 ||
                        rest.compare(0, 8, "POSITION") == 0;
  return seg_word && n >= 32;
}

}  // namespace

kdx::KDX_STATUS fdl_parse(const char* fdl_path, FdlDefinition* def) {
  std::FILE* f = std::fopen(fdl_path, "re");
  if (f == nullptr) return ks::FDLOPEN;
  Reader r{def};
  r.caller_named = !def->file_name.empty();
  char buf[1023];   // at most 1022 characters a time: a longer line is several
  kdx::KDX_STATUS st = ks::SUCCESS;
  bool stop = false;
  while (!stop && std::fgets(buf, sizeof buf, f) != nullptr) {
    const std::string text = clean_line(buf);
    if (text.empty()) continue;
    if (names_segment_beyond_format(text)) {
      st = ks::FDLSYNTAX;
      break;
    }
    st = r.line(text, &stop);
    if (!kdx::kdx_ok(st)) break;
  }
  std::fclose(f);
  if (!kdx::kdx_ok(st)) return st;
  if (r.current_key >= 0) r.finish_key(&def->keys[static_cast<size_t>(r.current_key)]);
  return ks::SUCCESS;
}

kdx::KDX_STATUS fdl_read_definition(const char* fdl_path, FdlDefinition* def) {
  *def = FdlDefinition{};
  def->databktsize = 64;
  return fdl_parse(fdl_path, def);
}

}  // namespace tv::tools
