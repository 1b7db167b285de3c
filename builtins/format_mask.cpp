// Format masks: the compiler, the cache and the formatters.
#include "builtins/format_mask.h"

#include <array>
#include <cstring>

#include "builtins/calendar.h"
#include "builtins/internal.h"
#include "numeric/real_format.h"

namespace tv::builtins {
namespace {

constexpr int kCodeLimit = 4096;
constexpr int kCopyPositions = 4096;
constexpr const char* kDateNames[] = {"YMD", "CYMD", "MDY", "MDCY", "DMY", "DMCY", "DMONY", "DMONCY", "MONTHDY", "MONTHDCY"};

bool special(char c) { return std::strchr("#$%*+-.<>?@^{", c) != nullptr && c != '\0'; }
char upper(char c) { return c >= 'a' && c <= 'z' ? char(c - 32) : c; }

std::string trim(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && (s[b] == ' ' || s[b] == '\t')) ++b;
  while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t')) --e;
  return std::string(s.substr(b, e - b));
}

bool parse_int(std::string_view s, int& out) {
  const std::string t = trim(s);
  if (t.empty()) return false;
  size_t i = 0;
  bool neg = false;
  if (t[0] == '+' || t[0] == '-') neg = t[0] == '-', ++i;
  if (i >= t.size()) return false;
  long v = 0;
  for (; i < t.size(); ++i) {
    if (t[i] < '0' || t[i] > '9') return false;
    v = v * 10 + (t[i] - '0');
    if (v > 2147483647L) return false;
  }
  out = int(neg ? -v : v);
  return true;
}

// Compiles one item starting at i; false when invalid.
bool compile_item(std::string_view m, size_t& i, FormatMask& r) {
  std::string& code = r.code;
  int positions = 0, pending = 0, point = -1;
  auto literal_run = [&]() {
    while (i < m.size() && !special(m[i])) {
      if (m[i] == '~' && i + 1 < m.size()) ++i;
      code += m[i++];
    }
  };
  // 1. literal prefix
  literal_run();
  // 2. options block
  if (i < m.size() && m[i] == '{') {
    const size_t close = m.find('}', i);
    if (close == std::string_view::npos) return false;
    const std::string_view block = m.substr(i + 1, close - i - 1);
    i = close + 1;
    size_t a = 0;
    while (a <= block.size()) {
      size_t comma = block.find(',', a);
      if (comma == std::string_view::npos) comma = block.size();
      const std::string item = trim(block.substr(a, comma - a));
      a = comma + 1;
      if (item.empty()) {
        if (comma >= block.size()) break;
        continue;
      }
      const size_t blank = item.find(' ');
      std::string name = item.substr(0, blank);
      const std::string arg = blank == std::string::npos ? "" : trim(std::string_view(item).substr(blank + 1));
      for (char& c : name) c = upper(c);
      if (name == "UCASE") code += char(kMaskUcase);
      else if (name == "LCASE") code += char(kMaskLcase);
      else if (name == "HYPHEN") code += char(kMaskHyphen);
      else if (name == "ROTATE") {
        int n = 0;
        if (!parse_int(arg, n)) return false;
        code += char(kMaskRotate);
        code += char(uint8_t(n));
      } else if (name == "ZIPCODE") {
        code += char(kMaskZipcode);
        r.options = true;
      } else if (name == "TIME") {
        code += char(kMaskTime);
        r.options = true;
      } else if (name == "DATE") {
        int index = 3;  // MDCY
        if (!arg.empty()) {
          std::string a2 = arg;
          for (char& c : a2) c = upper(c);
          index = -1;
          for (int k = 0; k < 10; ++k)
            if (a2 == kDateNames[k]) index = k;
          if (index < 0) return false;
        }
        code += char(kMaskDate);
        code += char(index);
        r.options = true;
      } else {
        return false;
      }
      if (comma >= block.size()) break;
    }
  }
  // 3. lead
  if (i < m.size()) {
    const char c = m[i];
    const char d = i + 1 < m.size() ? m[i + 1] : '\0';
    if (c == '$') {
      r.dollar_place = 0;
      r.sign_place = 1;
      r.alignment = 1;
      pending = 1;
      ++i;
      if (d == '+' || d == '-') {
        r.positive_sign = d == '+' ? '+' : ' ';
        pending = 2;
        ++i;
      }
    } else if (c == '+' || c == '-') {
      r.sign_place = 0;
      r.positive_sign = c == '+' ? '+' : ' ';
      r.alignment = 1;
      pending = 1;
      ++i;
      if (d == '$') {
        r.dollar_place = 1;
        pending = 2;
        ++i;
      }
    } else if (c == '<' || c == '>') {
      r.alignment = c == '<' ? 0 : 1;
      pending = 1;
      ++i;
    }
  }
  // 4. body
  auto emit = [&](char c, bool position, int weight) {
    const int copies = 1 + ((position || c == '.') ? pending : 0);
    if (position || c == '.') pending = 0;
    for (int k = 0; k < copies; ++k) {
      code += c;
      if (position) positions += weight;
    }
  };
  bool body = true;
  while (body && i < m.size()) {
    const char c = m[i];
    switch (c) {
      case '#': emit(char(kMaskBlankPos), true, 1); ++i; break;
      case '%': emit(char(kMaskZeroPos), true, 1); ++i; break;
      case '*': emit(char(kMaskStarPos), true, 1); ++i; break;
      case '@': emit(char(kMaskAtPos), true, 1); ++i; break;
      case ',': code += char(kMaskComma); ++i; break;
      case '-':
        code += char(kMaskTrailSign);
        r.sign_place = 2;
        ++i;
        body = false;
        break;
      case '.':
        if (point >= 0) {
          body = false;
          break;
        }
        point = positions;
        emit('.', false, 0);
        ++i;
        break;
      case '?': emit(char(kMaskCopyRest), true, kCopyPositions); ++i; body = false; break;
      case '^': r.blank_when_zero = true; ++pending; ++i; break;
      case '$': ++pending; body = false; break;
      case ' ': case '+': case '<': case '>': case '{': body = false; break;
      case '~':
        if (i + 1 < m.size()) ++i;
        code += m[i++];
        break;
      default: code += c; ++i; break;
    }
  }
  // 5. literal suffix
  literal_run();
  // 6. finish
  while (pending > 0) code += char(kMaskBlankPos), ++positions, --pending;
  if (int(code.size()) >= kCodeLimit) return false;
  r.positions = positions;
  r.decimals = point >= 0 ? positions - point : 0;
  r.capacity_neg = positions - (r.dollar_place != 2 ? 1 : 0) - (r.sign_place != 2 ? 1 : 0);
  r.capacity_nonneg = r.capacity_neg + ((r.sign_place != 2 && r.positive_sign == 0) ? 1 : 0);
  return true;
}

struct MaskCache {
  struct Entry {
    bool used = false;
    int64_t sid = 0;
    std::unique_ptr<FormatMask> chain;
  };
  std::array<Entry, 50> entries;
  int last = 0;
};
MaskCache& mask_cache() {
  static MaskCache c;
  return c;
}

// The digits-only layout of a non-negative rounded value: whole digits
// without leading zeros (a single "0" when the whole part is 0 and there are
// no decimals), then exactly `decimals` fraction digits.
std::string digits_only(const numeric::REAL& v, int decimals) {
  std::string s = v.whole != 0 ? std::to_string(v.whole) : (decimals == 0 ? "0" : "");
  char frac[17];
  std::snprintf(frac, sizeof frac, "%016lld", static_cast<long long>(v.fraction));
  for (int k = 0; k < decimals; ++k) s += k < 16 ? frac[k] : '0';
  return s;
}

std::string blanked(const FormatMask& m) {
  std::string out = m.code;
  size_t first = std::string::npos, last = 0;
  for (size_t k = 0; k < out.size(); ++k) {
    const uint8_t b = uint8_t(out[k]);
    if (b >= 128 && b <= 141) {
      if (first == std::string::npos) first = k;
      last = k;
    }
  }
  if (first != std::string::npos)
    for (size_t k = first; k <= last; ++k) out[k] = ' ';
  return out;
}

std::string time_option(std::string v) {
  if (v.size() < 2) return v;
  int hour = 0;
  if (!parse_int(v.substr(0, 2), hour)) return v;
  const int h = hour == 0 ? 12 : hour > 12 ? hour - 12 : hour;
  char hh[4];
  std::snprintf(hh, sizeof hh, "%02d", h % 100);
  const char* ampm = hour < 12 ? " AM" : " PM";
  std::string rest = v.substr(2);
  if (v.size() == 4 || v.size() == 5) {
    if (rest.empty() || rest[0] != ':') rest = ":" + rest;
    return (std::string(hh) + rest + ampm).substr(0, 8);
  }
  if (v.size() == 6 || v.size() == 8) {
    std::string t = std::string(hh) + rest;  // hh mm ss or hh:mm:ss
    if (t.size() == 6) t = t.substr(0, 2) + ":" + t.substr(2, 2) + ":" + t.substr(4, 2);
    return (t + ampm).substr(0, 11);
  }
  return std::string(hh) + rest;
}

// Applies the value text to the code of one item.
std::string apply(const FormatMask& m, std::string value, bool negative, bool is_number) {
  std::string out;
  char slot[2] = {0, 0};
  if (m.sign_place != 2) slot[m.sign_place] = negative ? '-' : char(m.positive_sign);
  if (m.dollar_place != 2) slot[m.dollar_place] = '$';
  int alignment = m.alignment;
  if (alignment == 2) alignment = is_number ? 1 : 3;  // 3: centred
  if (m.options) alignment = 0;
  int padding = 0;
  const int len = int(value.size());
  if (alignment == 1) padding = m.positions - len;
  else if (alignment == 3) padding = (m.positions - len) / 2;
  if (padding < 0) padding = 0;
  bool leading = true, ucase = false, lcase = false, hyphen = false;
  int insert = -1;
  size_t next = 0;
  auto put = [&](char c, bool copy) {
    if (ucase) {
      const uint8_t u = uint8_t(c);
      if (c >= 'a' && c <= 'z') c = char(c - 32);
      else if (!copy && u >= 224 && u <= 242) c = char(u - 32);
    }
    if (lcase && c >= 'A' && c <= 'Z') c = char(c + 32);
    if (hyphen && c == '-' && next >= value.size()) c = ' ';
    if (out.size() < size_t(kCodeLimit)) out += c;
  };
  for (size_t k = 0; k < m.code.size(); ++k) {
    const uint8_t b = uint8_t(m.code[k]);
    if (b >= kMaskBlankPos && b <= kMaskAtPos) {
      char fill = ' ';
      if (b == kMaskZeroPos) fill = leading ? '0' : ' ';
      else if (b == kMaskStarPos) fill = '*';
      else if (b == kMaskAtPos) fill = (is_number && leading) ? '0' : ' ';
      char c;
      if (padding > 0) {
        c = fill;
        --padding;
      } else if (next < value.size()) {
        c = value[next++];
        leading = false;
      } else {
        c = fill;
      }
      const size_t at = out.size();
      put(c, false);
      if (insert < 0 && c != ' ' && at < out.size()) {
        insert = int(at) - 1;
        if (insert < 0) insert = 0;
        else if (out[size_t(insert)] == '.' && insert > 0) --insert;
      }
      continue;
    }
    switch (b) {
      case kMaskComma: {
        char c = ',';
        if (leading) {
          c = out.empty() ? ' ' : out.back();
          if (c == '0') c = ',';
        }
        put(c, false);
        break;
      }
      case kMaskTrailSign:
        put(negative ? '-' : (m.positive_sign ? char(m.positive_sign) : ' '), false);
        break;
      case kMaskCopyRest:
        while (next < value.size()) put(value[next++], true);
        break;
      case kMaskUcase: ucase = true; break;
      case kMaskLcase: lcase = true; break;
      case kMaskHyphen: hyphen = true; break;
      case kMaskRotate: {
        const int n = k + 1 < m.code.size() ? uint8_t(m.code[++k]) : 0;
        std::string rem = value.substr(next);
        if (!rem.empty()) {
          const size_t r = size_t(n) % rem.size();
          rem = rem.substr(rem.size() - r) + rem.substr(0, rem.size() - r);
          value = value.substr(0, next) + rem;
        }
        break;
      }
      case kMaskZipcode: {
        std::string rem = value.substr(next);
        if (rem.size() == 6) rem = rem.substr(0, 3) + " " + rem.substr(3);
        else if (rem.size() == 9) rem = rem.substr(0, 5) + "-" + rem.substr(5);
        value = value.substr(0, next) + rem;
        break;
      }
      case kMaskTime:
        value = value.substr(0, next) + time_option(value.substr(next));
        break;
      case kMaskDate: {
        const int index = k + 1 < m.code.size() ? uint8_t(m.code[++k]) : 3;
        const std::string rem = value.substr(next);
        int32_t days = 0;
        std::string text;
        if (date$parse_ymd(rem, days) == 1 && date$days_to_text(days, index / 2, index % 2 == 0, text) == 0)
          value = value.substr(0, next) + text;
        break;
      }
      case 255:
        break;
      default:
        put(char(b), false);
        break;
    }
  }
  if (insert >= 0) {
    int p = insert;
    // Room for both floating characters: the point moves back one when both
    // slots are filled (a lone sign takes the point itself).
    if (slot[0] != 0 && slot[1] != 0 && p > 0) --p;
    if (slot[0] != 0) {
      if (size_t(p) < out.size()) out[size_t(p)] = slot[0];
      ++p;
    }
    if (slot[1] != 0 && size_t(p) < out.size()) out[size_t(p)] = slot[1];
  }
  return out;
}

}  // namespace

std::unique_ptr<FormatMask> fmask$compile(std::string_view text) {
  auto first = std::make_unique<FormatMask>();
  FormatMask* cur = first.get();
  size_t i = 0;
  while (true) {
    const size_t before = i;
    if (!compile_item(text, i, *cur)) return nullptr;
    if (i >= text.size()) break;
    if (i == before) return nullptr;  // nothing taken: cannot happen, but never loop
    cur->next = std::make_unique<FormatMask>();
    cur = cur->next.get();
  }
  return first;
}

const FormatMask* format_mask_lookup(runtime::DESC_S* mask) {
  MaskCache& c = mask_cache();
  const int64_t sid = runtime::descriptor_serial(mask);
  MaskCache::Entry& last = c.entries[size_t(c.last)];
  if (last.used && last.sid == sid) return last.chain.get();
  for (size_t k = 0; k < c.entries.size(); ++k) {
    MaskCache::Entry& e = c.entries[k];
    if (e.used && e.sid == sid) {
      c.last = int(k);
      return e.chain.get();
    }
  }
  const ArgText t = arg_text(mask);
  auto chain = fmask$compile(std::string_view(t.p, size_t(t.n)));
  if (chain == nullptr) return nullptr;  // an invalid mask is not cached
  c.last = (c.last + 1) % int(c.entries.size());
  MaskCache::Entry& e = c.entries[size_t(c.last)];
  e.chain = std::move(chain);
  e.sid = sid;
  e.used = true;
  return e.chain.get();
}

int32_t fmask_items(const FormatMask* mask) {
  int32_t n = 0;
  for (; mask != nullptr; mask = mask->next.get()) ++n;
  return n;
}

bool fmask$format_real(const FormatMask& m, const numeric::REAL& value, std::string& out) {
  if (m.capacity_nonneg > 1000) return false;
  numeric::REAL r;
  numeric::real_round_places(r, value, m.decimals);
  if (r.whole == 0 && r.fraction == 0 && m.blank_when_zero) {
    out = blanked(m);
    return true;
  }
  const bool negative = r.whole < 0 || r.fraction < 0;
  if (negative) r = numeric::REAL{-r.whole, -r.fraction};
  const int capacity = negative ? m.capacity_neg : m.capacity_nonneg;
  const std::string digits = digits_only(r, m.decimals);
  if (int(digits.size()) > capacity + 1) return false;
  if (int(digits.size()) == capacity + 1) {
    out.assign(m.code.size(), '*');
    return true;
  }
  out = apply(m, digits, negative, true);
  return true;
}

bool fmask$format_text(const FormatMask& m, std::string_view text, std::string& out) {
  if (m.blank_when_zero && !text.empty() && text.find_first_not_of('0') == std::string_view::npos) {
    out = blanked(m);
    return true;
  }
  std::string v(text);
  if (!m.options && int(v.size()) > m.capacity_nonneg) v.resize(size_t(m.capacity_nonneg > 0 ? m.capacity_nonneg : 0));
  out = apply(m, v, false, false);
  return true;
}

bool fmask$format_value(runtime::DESC_S* mask, int dtype, const void* value, std::string& out) {
  const FormatMask* m = format_mask_lookup(mask);
  if (m == nullptr || m->next != nullptr) return false;
  if (dtype == 1) {
    int32_t v;
    std::memcpy(&v, value, sizeof v);
    return fmask$format_real(*m, numeric::REAL{v, 0}, out);
  }
  if (dtype == 2) {
    numeric::REAL r;
    std::memcpy(&r, value, sizeof r);
    return fmask$format_real(*m, r, out);
  }
  if (dtype == 3) {
    const ArgText t = arg_text(static_cast<runtime::DESC_S*>(const_cast<void*>(value)));
    return fmask$format_text(*m, std::string_view(t.p, size_t(t.n)), out);
  }
  return false;
}

void format_mask_cache_reset() { mask_cache() = MaskCache{}; }

}  // namespace tv::builtins
