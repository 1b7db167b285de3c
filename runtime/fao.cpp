// The FAO directive engine: one pass over the control string, writing straight
// into the caller's buffer; numbers go through a small local text buffer.
//
// Invariants:
//  (1) At most capacity - 1 characters are ever written, then one NUL; every
//      loop that writes (widths, repeat counts, pads) ends when the buffer is full.
//  (2) Widths and counts parsed from the control string saturate at kMaxCount,
//      so no arithmetic on them overflows.
//  (3) An argument slot past the caller's count reads as 0; a null text address
//      reads as an empty text.
#include "runtime/fao.h"

#include <cstring>

#include "platform/clock.h"
#include "platform/local_time.h"
#include "runtime/descriptor.h"

namespace tv::runtime {
namespace {

constexpr int64_t kMaxCount = 0x7FFFFFFF;

thread_local int32_t pending_pad = 0;

// The output cursor of one formatting call; invariant (1).
class Out {
 public:
  Out(char* buf, size_t capacity) : buf_(buf), limit_(capacity == 0 ? 0 : capacity - 1) {}
  [[nodiscard]] bool full() const { return pos_ >= limit_; }
  void put(char c) {
    if (pos_ < limit_) buf_[pos_++] = c;
  }
  // Writes c n times (bounded by the room left).
  void repeat(char c, int64_t n) {
    while (n-- > 0 && pos_ < limit_) buf_[pos_++] = c;
  }
  [[nodiscard]] size_t pos() const { return pos_; }

 private:
  char* buf_;
  size_t limit_;
  size_t pos_ = 0;
};

// Reads argument slots in order; invariant (3).
class Args {
 public:
  Args(const FaoArg* v, size_t n) : v_(v), n_(n) {}
  FaoArg next() { return (v_ != nullptr && i_ < n_) ? v_[i_++] : (i_++, FaoArg(0)); }

 private:
  const FaoArg* v_;
  size_t n_;
  size_t i_ = 0;
};

// Appends the pending pad after a text, number or date field and clears it.
void flush_pad(Out& out) {
  if (pending_pad > 0) out.repeat(' ', pending_pad);
  pending_pad = 0;
}

// A text or number field: at most w characters when w > 0, blank-filled to w.
enum class Bytes { kAsIs, kPrintable };
void field(Out& out, const char* p, int64_t n, int64_t w, Bytes mode = Bytes::kAsIs) {
  if (p == nullptr || n < 0) n = 0;
  int64_t shown = (w > 0 && n > w) ? w : n;
  for (int64_t i = 0; i < shown && !out.full(); i++) {
    unsigned char c = static_cast<unsigned char>(p[i]);
    if (mode == Bytes::kPrintable && (c < 32 || c > 126)) c = '.';
    out.put(char(c));
  }
  if (w > shown) out.repeat(' ', w - shown);
  flush_pad(out);
}

// Decimal digits of v (with a leading minus when negative) into buf; returns length.
int signed_text(int64_t v, char* buf) {
  char tmp[24];
  int n = 0;
  uint64_t mag = v < 0 ? uint64_t(0) - uint64_t(v) : uint64_t(v);
  do {
    tmp[n++] = char('0' + mag % 10);
    mag /= 10;
  } while (mag != 0);
  int len = 0;
  if (v < 0) buf[len++] = '-';
  while (n > 0) buf[len++] = tmp[--n];
  return len;
}

int hex_text(uint32_t v, int digits, char* buf) {
  static const char kHex[] = "0123456789ABCDEF";
  for (int i = digits - 1; i >= 0; i--) {
    buf[i] = kHex[v & 0xF];
    v >>= 4;
  }
  return digits;
}

// !ZL: zero-filled on the left to w characters. The sign of a negative value
// stays in front of the zeros ("-0007"), so the field still reads as the number.
void zero_filled(Out& out, int32_t v, int64_t w) {
  char digits[24];
  int n = signed_text(v, digits);
  if (w > n) {
    int sign = v < 0 ? 1 : 0;
    if (sign) out.put('-');
    out.repeat('0', w - n);  // w may be large: bounded by the room left
    for (int i = sign; i < n; i++) out.put(digits[i]);
  } else {
    int len = (w > 0 && n > w) ? int(w) : n;
    for (int i = 0; i < len; i++) out.put(digits[i]);
  }
  flush_pad(out);
}

int64_t parse_count(std::string_view s, size_t& i) {
  int64_t v = 0;
  while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
    v = v * 10 + (s[i] - '0');
    if (v > kMaxCount) v = kMaxCount;  // invariant (2)
    i++;
  }
  return v;
}

const char* const kMonths[12] = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                                 "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};

}  // namespace

size_t fao_format_buffer(std::string_view control, char* out_buf, size_t capacity,
                         const FaoArg* arg_vec, size_t arg_count) {
  if (out_buf == nullptr) capacity = 0;
  Out out(out_buf, capacity);
  Args args(arg_vec, arg_count);
  const std::string_view& s = control;
  size_t i = 0;
  while (i < s.size() && !out.full()) {
    char c = s[i];
    if (c != '!') {
      out.put(c);
      i++;
      continue;
    }
    size_t bang = i;
    size_t j = i + 1;
    int64_t w = parse_count(s, j);
    bool known = true;
    char d = j < s.size() ? s[j] : '\0';
    char d2 = j + 1 < s.size() ? s[j + 1] : '\0';
    size_t next = j + 1;
    if (j >= s.size()) {
      known = false;
    } else if (d == '/') {
      out.put('\r');
      out.put('\n');
    } else if (d == '_') {
      out.repeat(' ', 8);
    } else if (d == '<') {
      pending_pad = int32_t(w);
    } else if (d == '>') {
      pending_pad = 0;
    } else if (d == '$' || (d == 'A' && d2 == 'S')) {
      if (d == 'A') next = j + 2;
      auto* desc = reinterpret_cast<DESC_S*>(uintptr_t(args.next()));
      if (desc == nullptr || desc->text == nullptr) {
        field(out, nullptr, 0, w);
      } else if (desc->class_ == kClassView) {
        // A view's text field names its base's symbol record: show the view's text.
        int32_t n = 0;
        char* p = nullptr;
        str$text(desc, &n, &p);
        field(out, p, n, w);
      } else {
        field(out, desc->text, int64_t(int32_t(desc->length)), w);
      }
    } else if (d == 'A' && (d2 == 'D' || d2 == 'F')) {
      next = j + 2;
      int32_t n = int32_t(args.next());
      const char* p = reinterpret_cast<const char*>(uintptr_t(args.next()));
      field(out, p, n, w, d2 == 'F' ? Bytes::kPrintable : Bytes::kAsIs);
    } else if (d == 'A' && d2 == 'C') {
      next = j + 2;
      const auto* p = reinterpret_cast<const unsigned char*>(uintptr_t(args.next()));
      if (p == nullptr) field(out, nullptr, 0, w);
      else field(out, reinterpret_cast<const char*>(p + 1), p[0], w);
    } else if (d == 'A' && d2 == 'Z') {
      next = j + 2;
      const char* p = reinterpret_cast<const char*>(uintptr_t(args.next()));
      field(out, p, p == nullptr ? 0 : int64_t(std::strlen(p)), w);
    } else if (d == 'X' && (d2 == 'L' || d2 == 'B')) {
      next = j + 2;
      char buf[8];
      int n = hex_text(uint32_t(args.next()) & (d2 == 'L' ? 0xFFFFFFFFu : 0xFFu), d2 == 'L' ? 8 : 2, buf);
      field(out, buf, n, w);
    } else if ((d == 'S' || d == 'U') && (d2 == 'L' || d2 == 'W' || d2 == 'B')) {
      next = j + 2;
      FaoArg a = args.next();
      int64_t v;
      if (d == 'S') v = d2 == 'L' ? int64_t(int32_t(a)) : d2 == 'W' ? int64_t(int16_t(a)) : int64_t(int8_t(a));
      else v = d2 == 'L' ? int64_t(uint32_t(a)) : d2 == 'W' ? int64_t(uint16_t(a)) : int64_t(uint8_t(a));
      char buf[24];
      int n = signed_text(v, buf);
      field(out, buf, n, w);
    } else if (d == 'Z' && d2 == 'L') {
      next = j + 2;
      zero_filled(out, int32_t(args.next()), w);
    } else if (d == '%' && d2 == 'D') {
      next = j + 2;
      char buf[kFaoDateLength + 1];
      size_t n = fao$date_text(buf);
      field(out, buf, int64_t(n), w);
    } else if (d == '*' && j + 1 < s.size()) {
      next = j + 2;
      out.repeat(d2, w);
    } else if (d == '#') {
      // !W#Nc (count written in the control string) or !W#*c (count in a slot).
      size_t k = j + 1;
      int64_t count = 0;
      bool ok = false;
      if (k < s.size() && s[k] == '*' && k + 1 < s.size()) {
        int32_t slot = int32_t(args.next());
        count = slot < 0 ? 0 : slot;
        k++;
        ok = true;
      } else if (k < s.size() && s[k] >= '0' && s[k] <= '9') {
        count = parse_count(s, k);
        ok = k < s.size();
      }
      if (ok) {
        char rc = s[k];
        next = k + 1;
        int64_t shown = (w > 0 && count > w) ? w : count;
        out.repeat(rc, shown);
        if (w > shown) out.repeat(' ', w - shown);
      } else {
        known = false;
      }
    } else {
      known = false;
    }
    if (known) {
      i = next;
    } else {
      // Not a directive: the "!" is text and scanning resumes right after it.
      out.put('!');
      i = bang + 1;
    }
  }
  size_t len = out.pos();
  if (capacity > 0) out_buf[len] = '\0';
  return len;
}

int fao$format_list(const DESC_S* control, int32_t* length_out, DESC_S* output,
                    const FaoArg* args, size_t arg_count) {
  std::string_view ctl;
  if (control != nullptr && control->text != nullptr && control->length > 0) {
    ctl = std::string_view(control->text, size_t(uint32_t(control->length)));
  }
  size_t len = 0;
  if (output != nullptr && output->text != nullptr && output->length > 0) {
    // No text is longer than a string may be, so the length fits its 32-bit word.
    int64_t capacity = output->length > kMaxStringLength ? kMaxStringLength + 1 : output->length;
    len = fao_format_buffer(ctl, output->text, size_t(capacity), args, arg_count);
  }
  if (length_out != nullptr) *length_out = int32_t(len);
  return 1;
}

DESC_S* fao_static_list(const DESC_S* control, const FaoArg* args, size_t arg_count) {
  // The calling thread's result: a descriptor over its own 256-byte buffer.
  thread_local char buffer[kFaoStaticCapacity];
  thread_local DESC_S result;
  thread_local bool ready = false;
  if (!ready) {
    descriptor_init(&result);
    ready = true;
  }
  std::string_view ctl;
  if (control != nullptr && control->text != nullptr && control->length > 0) {
    ctl = std::string_view(control->text, size_t(uint32_t(control->length)));
  }
  size_t n = fao_format_buffer(ctl, buffer, kFaoStaticCapacity, args, arg_count);
  str$set_text(&result, int32_t(n), buffer);  // a fresh SID, or SID 0 when empty
  result.capacity = int64_t(kFaoStaticCapacity);
  result.dtype = kDtypeText;
  return &result;
}

size_t fao_date_text_of(int year, int month, int day, int hour, int minute, int second, char* out) {
  if (month < 1 || month > 12) month = 1;
  char* p = out;
  *p++ = day >= 10 ? char('0' + (day / 10) % 10) : ' ';
  *p++ = char('0' + day % 10);
  *p++ = '-';
  std::memcpy(p, kMonths[month - 1], 3);
  p += 3;
  *p++ = '-';
  int y = year < 0 ? 0 : year % 10000;
  *p++ = char('0' + y / 1000);
  *p++ = char('0' + y / 100 % 10);
  *p++ = char('0' + y / 10 % 10);
  *p++ = char('0' + y % 10);
  *p++ = ' ';
  auto two = [&p](int v) {
    *p++ = char('0' + (v / 10) % 10);
    *p++ = char('0' + v % 10);
  };
  two(hour);
  *p++ = ':';
  two(minute);
  *p++ = ':';
  two(second);
  *p++ = ' ';
  *p = '\0';
  return size_t(p - out);
}

size_t fao$date_text(char* out) {
  platform::CalendarTime t = platform::local_calendar_time(platform::wall_time().seconds);
  return fao_date_text_of(t.year, t.month, t.day, t.hour, t.minute, t.second, out);
}

int32_t fao_pending_pad() { return pending_pad; }
void fao_set_pending_pad(int32_t blanks) { pending_pad = blanks; }

// ---- directives left without arguments ----

size_t fao_directive_length(std::string_view text, size_t i) {
  if (i >= text.size() || text[i] != '!') return 0;
  size_t j = i + 1;
  while (j < text.size() && ((text[j] >= '0' && text[j] <= '9') || text[j] == '#')) ++j;
  if (j < text.size() && text[j] == '%') return j + 2 <= text.size() ? j + 2 - i : 0;  // !%D, !%T
  if (j < text.size() && (text[j] == '/' || text[j] == '_' || text[j] == '^')) return j + 1 - i;
  size_t k = j;
  while (k < text.size() && k < j + 2 && text[k] >= 'A' && text[k] <= 'Z') ++k;
  return k - j == 2 ? k - i : 0;
}

std::string fao_drop_directives(std::string_view message) {
  std::string out;
  size_t i = 0;
  while (i < message.size()) {
    if (message[i] == '(') {
      size_t j = i + 1, found = 0;
      while (j < message.size()) {
        if (message[j] == ' ') {
          ++j;
        } else if (const size_t n = fao_directive_length(message, j); n != 0) {
          j += n;
          ++found;
        } else {
          break;
        }
      }
      if (found != 0 && j < message.size() && message[j] == ')') {
        if (!out.empty() && out.back() == ' ') out.pop_back();
        i = j + 1;
        continue;
      }
    }
    if (const size_t n = fao_directive_length(message, i); n != 0) {
      i += n;
      if (i < message.size() && message[i] == ' ' && (out.empty() || out.back() == ' ')) ++i;
      if (!out.empty() && out.back() == ' ' && (i >= message.size())) out.pop_back();
      continue;
    }
    out += message[i++];
  }
  return out;
}

}  // namespace tv::runtime
