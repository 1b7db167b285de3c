// Field conversion: record bytes to language values and back, type by type,
// then the NUM and DATE attributes; the process-wide field value register.
//
// Map of this file:
//   helpers        byte order, number texts, digit texts
//   dates          the DS forms (3, 4, 6 and 8 bytes) and day numbers
//   postal codes   PZ: RAD-50 words or a binary number
//   read           field$to_value and the attributes
//   class change   field$to_class, field$get_result
//   write          field$from_value
#include "tables/field_convert.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstring>

#include "builtins/calendar.h"
#include "numeric/packed.h"
#include "numeric/real_format.h"
#include "numeric/real_parse.h"
#include "runtime/dynamic_value.h"
#include "runtime/status_codes.h"
#include "tables/ebcdic.h"

namespace tv::tables {

namespace {

using numeric::REAL;

FieldValue g_register;

// ============================================================ helpers

uint64_t get_le(const char* p, int n) {
  uint64_t v = 0;
  for (int i = n - 1; i >= 0; --i) v = v << 8 | static_cast<uint8_t>(p[i]);
  return v;
}

void put_le(char* p, uint64_t v, int n) {
  for (int i = 0; i < n; ++i) p[i] = static_cast<char>(v >> (8 * i));
}

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\0'; }

std::string_view trim(std::string_view t) {
  while (!t.empty() && is_blank(t.front())) t.remove_prefix(1);
  while (!t.empty() && is_blank(t.back())) t.remove_suffix(1);
  return t;
}

// The lenient number parser over a text: 1 and the value, or 0.
bool parse_real(std::string_view text, REAL& out) {
  return numeric::val_to_real(out, static_cast<int>(text.size()), text.data()) != 0;
}

// A signed decimal integer (blanks around it allowed): true and the value.
bool parse_int64(std::string_view text, int64_t& out) {
  text = trim(text);
  bool negative = false;
  if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty() || text.size() > 18) return false;
  int64_t v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  out = negative ? -v : v;
  return true;
}

// The whole part of a REAL rounded half away from zero.
bool round_to_int64(const REAL& r, int64_t& out) {
  int64_t w = r.whole;
  if (r.fraction >= numeric::kFractionUnit / 2) {
    if (w == INT64_MAX) return false;
    ++w;
  } else if (r.fraction <= -numeric::kFractionUnit / 2) {
    if (w == INT64_MIN) return false;
    --w;
  }
  out = w;
  return true;
}

// The value of a LanguageValue as a REAL (texts by the lenient parser).
bool value_as_real(const LanguageValue& v, REAL& out) {
  switch (v.value_class) {
    case kClassInteger: out = REAL{v.integer, 0}; return true;
    case kClassReal: out = v.real; return true;
    default: return parse_real(v.text, out);
  }
}

// The value as a whole number: REALs rounded half away, texts as signed decimals.
bool value_as_int64(const LanguageValue& v, int64_t& out) {
  switch (v.value_class) {
    case kClassInteger: out = v.integer; return true;
    case kClassReal: return round_to_int64(v.real, out);
    default: return parse_int64(v.text, out);
  }
}

// Magnitude digits of a whole number.
std::string magnitude_digits(int64_t v) {
  const uint64_t m = v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
  return std::to_string(m);
}

// A REAL as text with `scale` decimals (rounded half away), in the system's
// style (no "0" before the point). implied: no point, and at least scale + 1
// digits so that the text reads back with the implied decimals.
std::string real_text(const REAL& value, int scale, bool implied) {
  scale = std::clamp(scale, 0, 16);
  REAL r{};
  numeric::real_round_places(r, value, scale);
  const bool negative = numeric::real_is_negative(r);
  const uint64_t whole = negative ? 0 - static_cast<uint64_t>(r.whole) : static_cast<uint64_t>(r.whole);
  const uint64_t frac = static_cast<uint64_t>(r.fraction < 0 ? -r.fraction : r.fraction);
  std::string digits;
  if (scale > 0) {
    char buf[20];
    std::snprintf(buf, sizeof buf, "%016llu", static_cast<unsigned long long>(frac));
    digits.assign(buf, static_cast<size_t>(scale));
  }
  std::string text = negative ? "-" : "";
  if (implied) {
    text += std::to_string(whole) + digits;
  } else {
    if (whole != 0 || scale == 0) text += std::to_string(whole);
    if (scale > 0) text += "." + digits;
  }
  return text;
}

int fail(int status, std::string* error_text, std::string_view text) {
  if (error_text) *error_text = std::string(text);
  return status;
}

// ============================================================ dates

// Day numbers (1 January 1600 = 1) of the two time epochs.
int32_t epoch_day(int type) {
  int32_t d = 0;
  if (type == kTypeFileDate) (void)builtins::date$to_days(1601, 1, 1, d);
  else (void)builtins::date$to_days(1858, 11, 17, d);
  return d;
}

constexpr int64_t kTicksPerSecond = 10'000'000;
constexpr int64_t kTicksPerDay = 86'400 * kTicksPerSecond;

bool digits_at(std::string_view t, size_t at, size_t n, int32_t& out) {
  if (at + n > t.size()) return false;
  int32_t v = 0;
  for (size_t i = at; i < at + n; ++i) {
    if (t[i] < '0' || t[i] > '9') return false;
    v = v * 10 + (t[i] - '0');
  }
  out = v;
  return true;
}

int read_date(const std::string& raw, const FieldDef& f, std::string& out) {
  const int len = f.length;
  const uint8_t* b = reinterpret_cast<const uint8_t*>(raw.data());
  char buf[32];
  if (len == 3) {
    if (b[0] == 0) {
      out = "      ";
      return 0;
    }
    const int year = b[0] > 100 ? b[0] - 100 : b[0];
    std::snprintf(buf, sizeof buf, "%02d%02d%02d", year % 100, b[1] % 100, b[2] % 100);
    out = buf;
    return 0;
  }
  if (len == 4) {
    const int16_t year = static_cast<int16_t>(get_le(raw.data(), 2));
    if (year <= 0) {
      out = "        ";
      return 0;
    }
    std::snprintf(buf, sizeof buf, "%04d%02d%02d", year % 10000, b[2] % 100, b[3] % 100);
    out = buf;
    return 0;
  }
  if (len == 6) {
    if (b[0] == 0) {
      out = "        ";
      return 0;
    }
    int64_t n = 0;
    if (!parse_int64(raw, n)) return status::CVTERROR;
    if (n < 0 || n + 1 > builtins::kLastDay) {
      out = "        ";
      return status::ILLARGDATE$;
    }
    return builtins::date$days_to_text(static_cast<int32_t>(n + 1), 0, 0, out);
  }
  // A 64-bit count of 100-nanosecond units from the type's epoch. A file
  // time of 16 bytes (a date-time column of a database table) is the count
  // and 8 zero bytes; a zero count there is a NULL and reads as blanks.
  const bool table_time = len == 16 && f.data_type == kTypeFileDate;
  if (len != 8 && !table_time) return status::UNSUPDATA;
  const int64_t ticks = static_cast<int64_t>(get_le(raw.data(), 8));
  if (table_time && ticks == 0) {
    out = f.full_time_flag == 'S' ? std::string(15, ' ') : std::string(8, ' ');
    return 0;
  }
  int64_t day = ticks / kTicksPerDay;
  int64_t rest = ticks % kTicksPerDay;
  if (rest < 0) {
    rest += kTicksPerDay;
    --day;
  }
  const int64_t days = day + epoch_day(f.data_type);
  if (days < 1 || days > builtins::kLastDay) return status::ILLARGDATE$;
  int st = builtins::date$days_to_text(static_cast<int32_t>(days), 0, 0, out);
  if (st != 0) return st;
  if (f.full_time_flag == 'S') {
    const int64_t s = rest / kTicksPerSecond;
    std::snprintf(buf, sizeof buf, " %02d%02d%02d", int(s / 3600), int(s / 60 % 60), int(s % 60));
    out += buf;
  }
  return 0;
}

// A date text of 6, 8, 13 or 15 characters made into YYYYMMDD[ HHMMSS].
int full_date_text(std::string_view text, std::string& out) {
  if (text.size() != 6 && text.size() != 8 && text.size() != 13 && text.size() != 15)
    return status::ILLDATEFORMAT;
  out.clear();
  if (text.size() == 6 || text.size() == 13) {
    int32_t yy = 0;
    if (!digits_at(text, 0, 2, yy)) return status::CVTERROR;
    out = builtins::date$century_of(yy) == 2000 ? "20" : "19";
  }
  out += text;
  return 0;
}

int write_date(char* out, const FieldDef& f, std::string_view full) {
  int32_t y = 0, m = 0, d = 0;
  if (!digits_at(full, 0, 4, y) || !digits_at(full, 4, 2, m) || !digits_at(full, 6, 2, d))
    return status::CVTERROR;
  switch (f.length) {
    case 3:
      if (y - 1900 < 1 || y - 1900 > 255) return status::CVTERROR;
      out[0] = static_cast<char>(y - 1900);
      out[1] = static_cast<char>(m);
      out[2] = static_cast<char>(d);
      return 0;
    case 4:
      put_le(out, static_cast<uint64_t>(y), 2);
      out[2] = static_cast<char>(m);
      out[3] = static_cast<char>(d);
      return 0;
    case 6: {
      int32_t days = 0;
      if (!builtins::date$to_days(y, m, d, days)) return status::CVTERROR;
      char buf[16];
      std::snprintf(buf, sizeof buf, "%06d", days - 1);
      std::memcpy(out, buf, 6);
      return 0;
    }
    case 16:
      if (f.data_type != kTypeFileDate) return status::UNSUPDATA;
      std::memset(out + 8, 0, 8);
      [[fallthrough]];
    case 8: {
      int32_t days = 0;
      if (!builtins::date$to_days(y, m, d, days)) return status::CVTERROR;
      int32_t hh = 0, mi = 0, ss = 0;
      if (full.size() == 15) {
        if (full[8] != ' ' || !digits_at(full, 9, 2, hh) || !digits_at(full, 11, 2, mi) ||
            !digits_at(full, 13, 2, ss) || hh > 23 || mi > 59 || ss > 59)
          return status::CVTERROR;
      }
      const int64_t ticks = (int64_t(days) - epoch_day(f.data_type)) * kTicksPerDay +
                            (int64_t(hh) * 3600 + mi * 60 + ss) * kTicksPerSecond;
      put_le(out, static_cast<uint64_t>(ticks), 8);
      return 0;
    }
    default:
      return status::UNSUPDATA;
  }
}

// ============================================================ postal codes

constexpr std::string_view kRad50 = " ABCDEFGHIJKLMNOPQRSTUVWXYZ$.?0123456789";

int read_postal(const std::string& raw, std::string& out) {
  const uint8_t flag = static_cast<uint8_t>(raw[0]);
  if (flag / 32 == 1) {
    out.clear();
    for (int w = 0; w < 2; ++w) {
      uint32_t word = static_cast<uint32_t>(get_le(raw.data() + 1 + 2 * w, 2));
      if (word >= 40 * 1600) return status::CVTERROR;
      out += kRad50[word / 1600];
      out += kRad50[word / 40 % 40];
      out += kRad50[word % 40];
    }
    return 0;
  }
  if (flag / 32 != 0) return status::CVTERROR;
  uint32_t n = 0;
  for (int i = 1; i <= 4; ++i) n = n << 8 | static_cast<uint8_t>(raw[i]);
  char buf[16];
  std::snprintf(buf, sizeof buf, "%09u", n);
  out = buf;
  if (out.size() >= 4 && out.compare(out.size() - 4, 4, "0000") == 0) out.resize(out.size() - 4 >= 5 ? 5 : out.size() - 4);
  return 0;
}

int write_postal(char* out, std::string_view text) {
  char b[5] = {};
  if (text.size() == 6) {
    b[0] = 32;
    for (int w = 0; w < 2; ++w) {
      uint32_t word = 0;
      for (int i = 0; i < 3; ++i) {
        char c = text[size_t(3 * w + i)];
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
        const size_t at = kRad50.find(c);
        if (at == std::string_view::npos) return status::CVTERROR;
        word = word * 40 + static_cast<uint32_t>(at);
      }
      put_le(b + 1 + 2 * w, word, 2);
    }
  } else if (text.size() <= 5 || text.size() == 9) {
    if (text.empty()) return status::CVTERROR;
    uint64_t n = 0;
    for (char c : text) {
      if (c < '0' || c > '9') return status::CVTERROR;
      n = n * 10 + static_cast<uint64_t>(c - '0');
    }
    if (text.size() <= 5) n *= 10'000;
    if (n > 0xFFFFFFFFu) return status::CVTERROR;
    for (int i = 0; i < 4; ++i) b[1 + i] = static_cast<char>(n >> (8 * (3 - i)));
  } else {
    return status::CVTERROR;
  }
  std::memcpy(out, b, 5);
  return 0;
}

// ============================================================ read

// The sign and digit of an overpunched last character (RO, ZE): 1 positive,
// -1 negative, 0 not a sign character.
int overpunch(char c, char& digit) {
  static constexpr std::string_view kPos = "{ABCDEFGHI", kNeg = "}JKLMNOPQR";
  if (size_t i = kPos.find(c); i != std::string_view::npos && c != '\0') {
    digit = static_cast<char>('0' + i);
    return 1;
  }
  if (size_t i = kNeg.find(c); i != std::string_view::npos && c != '\0') {
    digit = static_cast<char>('0' + i);
    return -1;
  }
  if (c >= '0' && c <= '9') { digit = c; return 1; }
  if (c == '?' || c == '[') { digit = '0'; return 1; }
  if (c >= 'p' && c <= 'y') { digit = static_cast<char>(c - 'p' + '0'); return -1; }
  if (c == '!' || c == ':' || c == ']') { digit = '0'; return -1; }
  return 0;
}

// Parses a digit text with an optional negative sign into the register. A
// field scale makes its last digits decimals, as for packed decimal (a text
// that shows its own point reads as it shows).
int set_number(FieldValue& r, std::string_view digits, bool negative, int scale) {
  std::string text(trim(digits));
  if (negative) text.insert(text.begin(), '-');
  REAL v{};
  bool ok;
  if (scale > 0 && text.find('.') == std::string::npos) {
    // At least one digit before the decimals, so a short text keeps its place.
    scale = std::min(scale, 16);
    const size_t sign = !text.empty() && (text[0] == '-' || text[0] == '+') ? 1 : 0;
    if (text.size() - sign < size_t(scale) + 1) text.insert(sign, size_t(scale) + 1 - (text.size() - sign), '0');
    ok = text.size() < 32 && numeric::scaled_text_to_real(v, text.data(), int(text.size()), scale);
  } else {
    ok = parse_real(text, v);
  }
  if (!ok) return status::CVTERROR;
  r.value_class = kClassReal;
  r.real = v;
  return 0;
}

// The type step of a read: the register gets the field's raw value.
int read_type(FieldValue& r, const FieldDef& f, int32_t record_length, const char* record,
              const std::string& raw, const std::string& usable) {
  const int len = f.length;
  switch (f.data_type) {
    case kTypeIN:
    case kTypeIU: {
      if (len < 1 || len > 4) return status::UNSUPDATA;
      uint64_t v = get_le(raw.data(), len);
      if (f.data_type == kTypeIN) {
        int64_t s = static_cast<int64_t>(v);
        if (v >> (8 * len - 1) & 1) s -= int64_t(1) << (8 * len);
        r.value_class = kClassInteger;
        r.integer = static_cast<int32_t>(s);
      } else if (v > INT32_MAX) {
        // A 4-byte unsigned value beyond the INTEGER range is given exactly.
        r.value_class = kClassReal;
        r.real = REAL{static_cast<int64_t>(v), 0};
      } else {
        r.value_class = kClassInteger;
        r.integer = static_cast<int32_t>(v);
      }
      return 0;
    }
    case kTypeFL: {
      double d;
      if (len == 8) {
        d = std::bit_cast<double>(get_le(raw.data(), 8));
      } else if (len == 4) {
        d = std::bit_cast<float>(static_cast<uint32_t>(get_le(raw.data(), 4)));
      } else {
        return status::UNSUPDATA;
      }
      numeric::double_to_real_12(d, r.real);
      r.value_class = kClassReal;
      return 0;
    }
    case kTypeCH: {
      const size_t nul = usable.find('\0');
      r.text.assign(usable, 0, nul);
      r.value_class = kClassString;
      return 0;
    }
    case kTypeUN:
      r.text = usable;
      r.value_class = kClassString;
      return 0;
    case kTypeAC: {
      // The count is the 16-bit number the write stores in bytes 0-1.
      r.value_class = kClassString;
      if (usable.size() < 2) return 0;
      const size_t count = get_le(usable.data(), 2);
      r.text.assign(usable, 2, std::min(count, usable.size() - 2));
      return 0;
    }
    case kTypeAP: {
      if (len != 4) return status::UNSUPDATA;
      const int64_t p = static_cast<int64_t>(get_le(raw.data(), 4));  // 1-based
      r.value_class = kClassString;
      if (p < 1 || p + 1 > record_length) return status::CVTERROR;
      const size_t count = get_le(record + p - 1, 2);
      r.text.assign(record + p + 1, std::min<size_t>(count, size_t(record_length - p - 1)));
      return 0;
    }
    case kTypeZN: {
      std::string t = usable.substr(0, usable.find('\0'));
      bool negative = false;
      if (!t.empty()) {
        char& c = t.back();
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
        if (c >= 'p' && c <= 'y') {
          c = static_cast<char>(c - 'p' + '0');
          negative = true;
        }
      }
      return set_number(r, t, negative, f.scale);
    }
    case kTypeRO:
    case kTypeZE: {
      std::string t = usable;
      if (f.data_type == kTypeZE) ebcdic_to_ascii(t.data(), t.data(), t.size());
      if (t.empty() || t.back() == '\0') {
        r.value_class = kClassReal;
        r.real = REAL{0, 0};
        return 0;
      }
      char digit = 0;
      const int sign = overpunch(t.back(), digit);
      if (sign == 0) return status::CVTERROR;
      t.back() = digit;
      return set_number(r, t, sign < 0, f.scale);
    }
    case kTypeRS: {
      std::string t = usable.substr(0, usable.find('\0'));
      bool negative = false;
      if (!t.empty() && t.back() == '-') {
        negative = true;
        t.pop_back();
      }
      return set_number(r, t, negative, f.scale);
    }
    case kTypeC3: {
      if (len < 1 || len > numeric::kPackedMaxBytes) return status::UNSUPDATA;
      // The field's scale applies as on the write, so a value reads back as stored.
      if (!numeric::packed_to_real(r.real, reinterpret_cast<const uint8_t*>(raw.data()), 2 * len - 1,
                                   std::min<int>(f.scale, 16)))
        return status::CVTERROR;
      r.value_class = kClassReal;
      return 0;
    }
    case kTypeQS:
      if (len != 8) return status::UNSUPDATA;
      r.real = REAL{static_cast<int64_t>(get_le(raw.data(), 8)), 0};
      r.value_class = kClassReal;
      return 0;
    case kTypePF: {
      if (len < 1) return status::UNSUPDATA;
      const bool negative = static_cast<uint8_t>(raw[0]) & 0x80;
      unsigned __int128 acc = 0;
      for (int i = 0; i < len; ++i) {
        uint8_t b = static_cast<uint8_t>(raw[size_t(i)]);
        if (negative) b = static_cast<uint8_t>(~b);
        if (acc >> 64) return status::CVTERROR;
        acc = acc << 8 | b;
      }
      if (acc > static_cast<unsigned __int128>(INT64_MAX) - 1) return status::CVTERROR;
      const int64_t v = static_cast<int64_t>(acc);
      r.real = REAL{negative ? -(v + 1) : v, 0};
      r.value_class = kClassReal;
      return 0;
    }
    case kTypeEB: {
      std::string t = usable;
      ebcdic_to_ascii(t.data(), t.data(), t.size());
      r.text = t.substr(0, t.find('\0'));
      r.value_class = kClassString;
      return 0;
    }
    case kTypeDS:
    case kTypeFileDate: {
      const int st = read_date(raw, f, r.text);
      if (st == 0) r.value_class = kClassString;
      return st;
    }
    case kTypePZ:
      if (len != 5) return status::CVTERROR;
      r.value_class = kClassString;
      return read_postal(raw, r.text);
    default:  // GF (no conversion of its format), 20 and unknown numbers
      return status::UNSUPDATA;
  }
}

// The attribute step of a read: NUM and DATE change the class.
int read_attributes(FieldValue& r, const FieldDef& f, int mode, std::string* error_text) {
  const bool num = f.attributes & kAttrNum, date = f.attributes & kAttrDate;
  if (num && !date) {
    if (r.value_class == kClassString) {
      if (mode == 1 && f.scale == 0) return 0;
      const std::string_view t = trim(r.text);
      REAL v{};
      bool ok;
      if (t.find('.') != std::string_view::npos) ok = parse_real(t, v);
      else ok = t.size() < 32 && numeric::scaled_text_to_real(v, t.data(), static_cast<int>(t.size()), f.scale);
      if (!ok) return fail(status::CVTERROR, error_text, r.text);
      r.value_class = kClassReal;
      r.real = v;
      r.text.clear();
    } else if (r.value_class == kClassInteger && f.scale != 0) {
      r.value_class = kClassReal;
      r.real = REAL{r.integer, 0};
    }
    return 0;
  }
  if (date) {
    if (r.value_class == kClassInteger) {
      if (r.integer < 1) return status::ILLARGDATE$;
      const int order = f.date_order >= 1 && f.date_order <= 5 ? f.date_order : 1;
      std::string t;
      const int st = builtins::date$days_to_text(r.integer, order - 1, 0, t);
      if (st != 0) return st;
      r.value_class = kClassString;
      r.text = std::move(t);
    } else if (r.value_class == kClassString) {
      if (f.date_order > 2) return status::UNSUPDATA;
    } else {
      return status::UNSUPDATA;
    }
  }
  return 0;
}

}  // namespace

// ============================================================ types and classes

std::string_view field$type_code(int type) {
  if (type < 1 || type > 18) return {};
  return kFieldTypeCodes.substr(size_t(type - 1) * 2, 2);
}

FieldValue& field$register() { return g_register; }

int field$to_value(const StructureBlock* block, int32_t record_length, const char* record, const FieldDef& f,
                   int32_t occurrence, int mode, std::string* error_text) {
  FieldValue& r = g_register;
  // The register's text keeps its buffer from field to field (a scan of a
  // long text field allocates nothing per record).
  std::string text = std::move(r.text);
  text.clear();
  r = FieldValue{};
  r.text = std::move(text);
  r.field = &f;
  if (block != nullptr && (block->engine_type == kEngineMongo || block->engine_type == kEngineCsv)) {
    // These back ends keep each field's current value in its buffer.
    r.from_buffer = true;
    const std::vector<char>& b = f.value_buffer;
    switch (f.value_buffer_class) {
      case kClassInteger:
        r.value_class = kClassInteger;
        r.integer = b.size() >= 4 ? static_cast<int32_t>(get_le(b.data(), 4)) : 0;
        return 0;
      case kClassReal:
        r.value_class = kClassReal;
        if (b.size() >= 16) std::memcpy(&r.real, b.data(), 16);
        return 0;
      default:
        r.value_class = kClassString;
        r.text.assign(b.data(), std::min<size_t>(b.size(), size_t(std::max(f.value_length, 0))));
        return 0;
    }
  }
  int64_t start = f.position;
  if (occurrence > 0) start += int64_t(occurrence - 1) * f.length;
  const int32_t len = std::max(f.length, 0);
  int64_t n = std::min<int64_t>(len, int64_t(record_length) - start);
  if (n < 0 || start < 0 || record == nullptr) n = 0;
  // The field's bytes (usable) and the same padded with NULs to the field's
  // length (raw), in buffers kept from call to call (interpreter thread only,
  // as the register is; read_type never comes back here).
  static std::string usable, raw;
  usable.assign(n > 0 ? record + start : "", size_t(n));
  raw.assign(size_t(len), '\0');
  if (n > 0) std::memcpy(raw.data(), usable.data(), size_t(n));
  int st = read_type(r, f, record_length, record, raw, usable);
  if (st == 0) st = read_attributes(r, f, mode, error_text);
  if (st != 0) {
    if (error_text && error_text->empty()) *error_text = std::string(f.view());
    r.value_class = 0;
  }
  return st;
}

// ============================================================ class change

int field$to_class(int32_t value_class) {
  FieldValue& r = g_register;
  if (value_class == 0 || value_class == r.value_class || r.value_class == 0) return 0;
  switch (value_class) {
    case kClassInteger: {
      int64_t v = 0;
      if (r.value_class == kClassString) {
        if (!parse_int64(r.text, v)) return status::CVTERROR;
      } else if (!round_to_int64(r.real, v)) {
        return status::CVTERROR;
      }
      if (v < INT32_MIN || v > INT32_MAX) return status::CVTERROR;
      r.integer = static_cast<int32_t>(v);
      break;
    }
    case kClassReal:
      if (r.value_class == kClassString) {
        if (!parse_real(trim(r.text), r.real)) return status::CVTERROR;
      } else {
        r.real = REAL{r.integer, 0};
      }
      break;
    case kClassString:
      if (r.value_class == kClassInteger) {
        r.text = std::to_string(r.integer);
      } else {
        char buf[65];
        int width = 64;
        if (!numeric::real_to_text(width, buf, r.real, 12, 0)) return status::CVTERROR;
        r.text.assign(buf, size_t(width));
      }
      break;
    default:
      return status::BUGCHECK;
  }
  if (value_class != kClassString) r.text.clear();
  r.value_class = value_class;
  return 0;
}

int field$get_result(runtime::DESC_S* target) {
  const FieldValue& r = g_register;
  switch (r.value_class) {
    case kClassInteger:
      runtime::CVTDYN(target, runtime::kDtypeInteger);
      runtime::set_dynamic_integer(target, r.integer);
      return 0;
    case kClassReal:
      runtime::CVTDYN(target, runtime::kDtypeReal);
      std::memcpy(&target->length, &r.real, sizeof r.real);  // whole in length, fraction in text
      return 0;
    case kClassString:
      runtime::CVTDYN(target, runtime::kDtypeString);
      return runtime::str$copy_text(target, static_cast<int32_t>(r.text.size()), r.text.data());
    default:
      return status::BADFIELD;
  }
}

// ============================================================ write

namespace {

// Zoned digits for ZN, RO, ZE and RS: the magnitude rounded to the field's
// scale (its last `scale` digits the decimals) right-aligned in `width`
// positions with fill; false when it does not fit (a value never loses a digit).
bool zoned_digits(const REAL& value, int scale, int width, char fill, std::string& out, bool& negative) {
  std::string m;
  if (scale > 0) {
    m = real_text(value, scale, true);
    negative = !m.empty() && m[0] == '-';
    if (negative) m.erase(0, 1);
    if (m.find_first_not_of('0') == std::string::npos) negative = false;
  } else {
    int64_t v = 0;
    if (!round_to_int64(value, v)) return false;
    negative = v < 0;
    m = magnitude_digits(v);
  }
  if (width < 1 || int(m.size()) > width) return false;
  out.assign(size_t(width) - m.size(), fill);
  out += m;
  return true;
}

// The text step shared by CH, EB, AC and the default types: at most `width`
// bytes, RJ right-aligned, UC upper case, blank-padded, ZF leading blanks
// (before the last byte) made zeros.
std::string text_layout(std::string_view text, const FieldDef& f, int width) {
  std::string t(text.substr(0, size_t(std::max(width, 0))));
  if (f.attributes & kAttrUc)
    for (char& c : t)
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  if (f.attributes & kAttrRj) t.insert(0, size_t(width) - t.size(), ' ');
  else t.append(size_t(width) - t.size(), ' ');
  if (f.attributes & kAttrZf)
    for (size_t i = 0; i + 1 < t.size() && t[i] == ' '; ++i) t[i] = '0';
  return t;
}

// A number's text for a text-type field (step 2): integers right-aligned in
// the width, REALs with the field's scale (the point implied for a NUM field
// with decimals, so that it reads back with them). ZF fills with zeros after
// any "-". False with the text in *error_text when a REAL does not fit.
bool number_text(const LanguageValue& v, const FieldDef& f, int width, bool right_align, std::string& out,
                 std::string* error_text) {
  const bool zf = f.attributes & kAttrZf;
  if (v.value_class == kClassInteger) {
    out = std::to_string(v.integer);
  } else {
    const bool implied = (f.attributes & kAttrNum) && f.scale > 0;
    out = real_text(v.real, f.scale, implied);
    if (int(out.size()) > width) {
      fail(status::CVTERROR, error_text, "Data overflow: " + out);
      return false;
    }
    right_align = right_align || zf;
  }
  if (right_align && int(out.size()) < width) {
    const bool negative = !out.empty() && out[0] == '-';
    const size_t pad = size_t(width) - out.size();
    if (zf) out.insert(negative ? 1 : 0, pad, '0');
    else out.insert(0, pad, ' ');
  }
  return true;
}

}  // namespace

int field$from_value(char* field_bytes, const FieldDef& f, const LanguageValue& in, std::string* error_text) {
  LanguageValue v = in;
  const int len = f.length;
  const int type = f.data_type;
  if (len < 0) return status::UNSUPDATA;
  const bool num = f.attributes & kAttrNum, date = f.attributes & kAttrDate;
  if (num && !date) {
    if (v.value_class == kClassInteger && f.scale != 0) {
      v.real = REAL{v.integer, 0};
      v.value_class = kClassReal;
    } else if (v.value_class == kClassString) {
      if (!parse_real(trim(v.text), v.real)) return fail(status::CVTERROR, error_text, v.text);
      v.value_class = kClassReal;
    }
  }
  std::string out(field_bytes, size_t(len));
  auto bad_text = [&]() { return fail(status::CVTERROR, error_text, v.text); };
  switch (type) {
    case kTypeIN:
    case kTypeIU: {
      if (len < 1 || len > 4) return status::UNSUPDATA;
      int64_t n = 0;
      if (!value_as_int64(v, n)) return bad_text();
      int64_t lo, hi;
      if (type == kTypeIN) {
        lo = len == 4 ? INT32_MIN : -(int64_t(1) << (8 * len - 1));
        hi = len == 4 ? INT32_MAX : (int64_t(1) << (8 * len - 1)) - 1;
      } else {
        lo = len == 4 ? INT32_MIN : 0;  // a 4-byte field takes any INTEGER's bits
        hi = (int64_t(1) << (8 * len)) - 1;
      }
      if (n < lo || n > hi) return fail(status::CVTERROR, error_text, std::to_string(n));
      put_le(out.data(), static_cast<uint64_t>(n), len);
      break;
    }
    case kTypeFL: {
      REAL r{};
      if (!value_as_real(v, r)) return bad_text();
      const double d = numeric::real_to_double(r);
      if (len == 8) put_le(out.data(), std::bit_cast<uint64_t>(d), 8);
      else if (len == 4) put_le(out.data(), std::bit_cast<uint32_t>(static_cast<float>(d)), 4);
      else return status::CVTERROR;
      break;
    }
    case kTypeQS: {
      if (len != 8) return status::UNSUPDATA;
      int64_t n = 0;
      REAL r{};
      if (v.value_class == kClassString ? !(parse_real(v.text, r) && round_to_int64(r, n)) : !value_as_int64(v, n))
        return bad_text();
      put_le(out.data(), static_cast<uint64_t>(n), 8);
      break;
    }
    case kTypePF: {
      if (len < 1) return status::UNSUPDATA;
      REAL r{};
      int64_t n = 0;
      if (!value_as_real(v, r) || !round_to_int64(r, n)) return bad_text();
      if (len < 8) {
        const int64_t lim = int64_t(1) << (8 * len - 1);
        if (n < -lim || n >= lim) return fail(status::CVTERROR, error_text, std::to_string(n));
      }
      for (int i = 0; i < len; ++i) {
        const int shift = 8 * (len - 1 - i);
        out[size_t(i)] = static_cast<char>(shift >= 64 ? (n < 0 ? 0xFF : 0) : (n >> shift) & 0xFF);
      }
      break;
    }
    case kTypeZN:
    case kTypeRO:
    case kTypeZE:
    case kTypeRS: {
      REAL r{};
      if (!value_as_real(v, r)) return bad_text();
      bool negative = false;
      std::string d;
      const bool rs = type == kTypeRS;
      const char fill = rs && !(f.attributes & kAttrZf) ? ' ' : '0';
      if (!zoned_digits(r, f.scale, rs ? len - 1 : len, fill, d, negative))
        return fail(status::CVTERROR, error_text, "Data overflow: " + real_text(r, f.scale, false));
      if (rs) {
        d += negative ? '-' : ' ';
      } else if (type == kTypeZN) {
        if (negative) d.back() = static_cast<char>(d.back() + 64);
      } else {
        static constexpr std::string_view kWritten = "}JKLMNOPQR{ABCDEFGHI";
        d.back() = kWritten[size_t(d.back() - '0') + (negative ? 0 : 10)];
        if (type == kTypeZE) ascii_to_ebcdic(d.data(), d.data(), d.size());
      }
      out = d;
      break;
    }
    case kTypeC3: {
      if (len < 1 || len > numeric::kPackedMaxBytes) return status::UNSUPDATA;
      REAL r{};
      if (!value_as_real(v, r)) return bad_text();
      const int scale = std::min<int>(f.scale, 16);
      // Whole digits plus decimals must fit the field's 2 x length - 1 digits.
      int64_t w = r.whole < 0 ? -r.whole : r.whole;
      int digits = 0;
      while (w > 0) { ++digits; w /= 10; }
      if (digits + scale > 2 * len - 1)
        return fail(status::CVTERROR, error_text, "Data overflow: " + real_text(r, scale, false));
      numeric::real_to_packed(reinterpret_cast<uint8_t*>(out.data()), 2 * len - 1, scale, r);
      break;
    }
    case kTypeDS:
    case kTypeFileDate: {
      std::string full;
      if (v.value_class == kClassString) {
        const int st = full_date_text(v.text, full);
        if (st != 0) return fail(st, error_text, v.text);
      } else {
        int64_t n = 0;
        if (!value_as_int64(v, n) || n < 0) return bad_text();
        if (n < 1'000'000) n += 19'000'000;
        char buf[24];
        std::snprintf(buf, sizeof buf, "%08lld", static_cast<long long>(n));
        full = buf;
      }
      const int st = write_date(out.data(), f, full);
      if (st != 0) return fail(st, error_text, full);
      break;
    }
    case kTypeAP:
    case kTypeGF:  // no conversion of its float format is defined
      return status::UNSUPDATA;
    case kTypeUN: {
      std::string t;
      if (v.value_class == kClassString) t = std::string(v.text);
      else if (!number_text(v, f, len, false, t, error_text)) return status::CVTERROR;
      if (int(t.size()) > len) return fail(status::STROVF, error_text, t);
      t.append(size_t(len) - t.size(), ' ');
      out = t;
      break;
    }
    case kTypePZ: {
      if (len != 5) return status::UNSUPDATA;
      std::string t;
      if (v.value_class == kClassString) t = std::string(v.text);
      else if (v.value_class == kClassInteger) t = std::to_string(v.integer);
      else t = real_text(v.real, f.scale, false);
      const int st = write_postal(out.data(), t);
      if (st != 0) return fail(st, error_text, t);
      break;
    }
    case kTypeCH:
    case kTypeEB:
    case kTypeAC: {
      const int width = type == kTypeAC ? len - 2 : len;
      if (width < 0) return status::UNSUPDATA;
      std::string t;
      if (v.value_class == kClassString) t = std::string(v.text);
      else if (!number_text(v, f, width, type != kTypeAC || (f.attributes & kAttrRj), t, error_text))
        return status::CVTERROR;
      if (type == kTypeEB) {
        std::string laid = text_layout(t, f, width);
        ascii_to_ebcdic(laid.data(), laid.data(), laid.size());  // blanks 0x40, ZF zeros 0xF0
        out = laid;
      } else if (type == kTypeAC) {
        const size_t count = (f.attributes & kAttrRj) ? size_t(width) : std::min(t.size(), size_t(width));
        std::string laid = text_layout(t, f, width);
        put_le(out.data(), count, 2);
        std::memcpy(out.data() + 2, laid.data(), laid.size());
      } else {
        out = text_layout(t, f, width);
      }
      break;
    }
    default:
      return status::UNSUPDATA;
  }
  std::memcpy(field_bytes, out.data(), size_t(len));
  return 0;
}

}  // namespace tv::tables
