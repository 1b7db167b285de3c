// The SPRINTF engine: items, the engine's own conversions, "%t" and the
// picture substitution of "%z".
#include "builtins/sprintf_engine.h"

#include <cstdint>
#include <cstring>

#include "builtins/calendar.h"
#include "builtins/printf_core.h"
#include "builtins/timestamps.h"
#include "builtins/word_forms.h"
#include "numeric/real_format.h"
#include "runtime/signal_error.h"
#include "runtime/status_codes.h"

namespace tv::builtins {
namespace {

[[noreturn]] void fail(std::string_view text) { runtime::signal_error_text(status::SPRINTF_FORMAT, text); }

constexpr const char* kMonths[] = {"January", "February", "March",     "April",   "May",      "June",
                                   "July",    "August",   "September", "October", "November", "December"};

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

struct Engine {
  std::string& out;
  const std::vector<SprintfValue>& values;
  size_t used = 0;
  int64_t last_number = -1;  // anything but 1 until a number is formatted

  void append(std::string_view s) {
    if (out.size() + s.size() > kSprintfOutputLimit - 1) fail("Sprintf buffer overflowed");
    out.append(s);
  }

  const SprintfValue& take(std::string_view missing_text, int missing_status) {
    if (used >= values.size()) runtime::signal_error_text(missing_status, missing_text);
    return values[used++];
  }

  // A printf-core conversion of the whole item, written straight into the
  // output; no characters is an error.
  // Characters past the output limit are counted, never stored.
  static void out_append(char c, void* dest, size_t, size_t) {
    std::string* s = static_cast<std::string*>(dest);
    if (s->size() < kSprintfOutputLimit) s->push_back(c);
  }
  void core(std::string_view item, const PfArg* args, size_t n) {
    const size_t before = out.size();
    const size_t written = pf_format(out_append, &out, SIZE_MAX, item.data(), item.size(), args, n);
    if (before + written > kSprintfOutputLimit - 1) fail("Sprintf buffer overflowed");
    if (written == 0) runtime::signal_error(status::SPRINTF_FORMAT);
  }

  // The rest of an item after "%" and c1, "%%" standing for "%".
  void rest(std::string_view r) {
    if (r.find('%') == std::string_view::npos) return append(r);
    std::string s;
    s.reserve(r.size());
    for (size_t i = 0; i < r.size(); ++i) {
      s += r[i];
      if (r[i] == '%' && i + 1 < r.size() && r[i + 1] == '%') ++i;
    }
    append(s);
  }

  void tab(int64_t column) {
    int64_t n = column - int64_t(out.size()) - 1;
    if (n > 8192) n = 8192;
    if (n < 0) n = 1;
    append(std::string(size_t(n), ' '));
  }

  static std::string integer_digits(int64_t v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%lld", static_cast<long long>(v));
    return buf;
  }

  static std::string real_exact(const numeric::REAL& r) {
    if (r.fraction == 0) return integer_digits(r.whole);
    char buf[64];
    int width = 60;
    if (numeric::real_to_text(width, buf, r, 16, 0) == 0) return integer_digits(r.whole);
    return std::string(buf, size_t(width));
  }

  static std::string with_commas(std::string s) {
    s.resize(s.size() + s.size() / 3 + 2);
    const int n = digits$insert_commas(int(std::strlen(s.c_str())), s.data());
    s.resize(size_t(n));
    return s;
  }

  void words(const numeric::REAL& r) {
    std::string w;
    if (number$to_words(w, r) < 0) fail("%w format too long");
    append(w);
  }

  void item(std::string_view it, bool first_item) {
    if (it.empty()) return;
    if (it[0] != '%' || (it.size() >= 2 && it[1] == '%')) {
      if (it.find('%') == std::string_view::npos) return append(it);
      const size_t before = out.size();
      if (before + pf_format(out_append, &out, SIZE_MAX, it.data(), it.size(), nullptr, 0) > kSprintfOutputLimit - 1)
        fail("Sprintf buffer overflowed");
      return;
    }
    const char c1 = it.size() >= 2 ? it[1] : '\0';
    if (c1 == 't' && first_item && values.empty()) {
      append(sprintf$format_time(numeric::REAL{0, 0}, it.substr(2)));
      return;
    }
    // Star width: an INTEGER operand, then the value.
    bool star = false;
    int64_t width = 0;
    if (c1 == '*') {
      const SprintfValue& w = take("Too few arguments provided to SPRINTF()", status::TOO_FEW_ARGS);
      if (w.type != 1) fail("Needed an integer for the width");
      if (uint32_t(w.integer) > 512) fail("Width cannot be over 512");
      star = true;
      width = w.integer;
    }
    const SprintfValue& v = take(star ? "SPRINTF() has too few arguments" : "Too few arguments provided to SPRINTF()",
                                 status::TOO_FEW_ARGS);
    static std::string item_text;  // reused: no allocation per item
    item_text.assign(it);
    const bool dflt = !(is_digit(c1) || is_letter(c1) || c1 == '#' || c1 == '*' || c1 == '+' || c1 == '-' ||
                        (c1 == '.' && it.size() >= 3 && is_digit(it[2])));
    if (dflt) item_text = std::string("%") + (v.type == 1 ? "d" : v.type == 2 ? "f" : "s") + std::string(it.substr(1));
    std::string_view item = item_text;
    const char s1 = item[1];
    Conversion conv = sprintf$find_conversion(item);
    if (conv.cls == 0) fail("Cannot determine the datatype of the format");
    const bool simple = std::strchr("difrmpsz", s1) != nullptr && s1 != '\0';
    PfArg args[2];
    size_t nargs = 0;
    if (star) args[nargs++] = PfArg::of_int(width);
    const std::string_view after = item.substr(2);
    const std::string_view after_letter = item.substr(conv.offset + 1);
    switch (v.type) {
      case 1: {
        char letter = conv.letter;
        if (letter == 's') fail("Expected a format of 'd' or 'i' and got 's'");
        if (letter == 'f' || letter == 'r') {
          letter = 'd';
          item_text[conv.offset] = 'd';
          item = item_text;
        }
        last_number = v.integer;
        if (letter == 'h') {
          tab(v.integer);
          rest(after_letter);
        } else if (s1 == 'm') {
          append(with_commas(integer_digits(v.integer)));
          rest(after);
        } else if (simple) {
          append(integer_digits(v.integer));
          rest(after);
        } else if (letter == 'w') {
          words(numeric::REAL{v.integer, 0});
          rest(after_letter);
        } else if (letter == 't') {
          append(sprintf$format_time(numeric::REAL{v.integer, 0}, after_letter));
        } else if (letter == 'p' || letter == 'T' || letter == 'z') {
          // A number shown as text: its digits.
          item_text[conv.offset] = 's';
          const std::string digits = integer_digits(v.integer);
          args[nargs++] = PfArg::of_text(digits.data(), digits.size());
          core(item_text, args, nargs);
        } else {
          const bool floating = std::strchr("eEgGFRm", letter) != nullptr;
          args[nargs++] = floating ? PfArg::of_double(double(v.integer)) : PfArg::of_int(v.integer);
          core(item, args, nargs);
        }
        break;
      }
      case 2: {
        const char letter = conv.letter;
        if (letter == 's' || letter == 'c' || letter == 'p' || letter == 'T' || letter == 'z')
          fail("Expected a format of 'f', 'r', 'm', 'T', 'w' or 'h' for a real value");
        last_number = v.real.whole;
        const double d = numeric::real_to_double(v.real);
        if (letter == 'w') {
          words(v.real);
          rest(after_letter);
        } else if (letter == 't') {
          append(sprintf$format_time(v.real, after_letter));
        } else if (letter == 'h') {
          tab(v.real.whole);
          rest(after_letter);
        } else if (s1 == 'm' || (simple && s1 == 'f') || (simple && s1 == 'r')) {
          append(s1 == 'm' ? with_commas(real_exact(v.real)) : real_exact(v.real));
          rest(after);
        } else if (std::strchr("bdioxuX", letter) != nullptr) {
          args[nargs++] = PfArg::of_int(int32_t(uint32_t(uint64_t(v.real.whole))));
          core(item, args, nargs);
        } else {
          args[nargs++] = PfArg::of_double(d);
          core(item, args, nargs);
        }
        break;
      }
      case 3: {
        const char letter = conv.letter;
        if (std::strchr("scpTwz", letter) == nullptr || letter == '\0')
          fail("Expected a format of 's', 'c', 'p', 'T', 'w', or 'z'");
        if (letter == 'T') {
          if (v.text.size() > kSprintfItemLimit) fail("%T format too long");
          append(text$title_case(v.text));
          rest(after_letter);
        } else if (simple && s1 == 'p') {
          if (v.text.size() > 502) fail("Word too long to pluralize");
          append(last_number == 1 ? std::string(v.text) : text$pluralize(v.text));
          rest(after);
        } else if (simple && s1 == 'z') {
          if (v.text.size() > kSprintfItemLimit) fail("%z format too long");
          append(sprintf$at_substitute(v.text, after));
        } else if (simple && s1 == 's') {
          append(v.text);
          rest(after);
        } else {
          if (letter == 'p' || letter == 'w' || letter == 'z') item_text[conv.offset] = 's';
          args[nargs++] = PfArg::of_text(v.text.data(), v.text.size());
          core(item_text, args, nargs);
        }
        break;
      }
      default:
        fail("Unknown data type in SPRINTF$()");
    }
  }
};

std::string two(int v) {
  char b[8];
  std::snprintf(b, sizeof b, "%02d", v % 100);
  return b;
}

}  // namespace

Conversion sprintf$find_conversion(std::string_view item) {
  Conversion c;
  for (size_t i = 1; i < item.size(); ++i) {
    const char x = item[i];
    int cls = 0;
    if (std::strchr("Xbdhioux", x) != nullptr) cls = 1;
    else if (std::strchr("EFGRefgmrt", x) != nullptr) cls = 2;
    else if (std::strchr("Tcpswz", x) != nullptr) cls = 3;
    if (cls != 0 && x != '\0') {
      c.cls = cls;
      c.letter = x;
      c.offset = i;
      return c;
    }
  }
  return c;
}

std::string sprintf$at_substitute(std::string_view data, std::string_view t) {
  std::string out;
  size_t next = 0;
  for (size_t i = 0; i < t.size(); ++i) {
    const char c = t[i];
    if (c == '@') {
      if (next >= data.size()) fail("Not enough data for @ substitutions");
      out += data[next++];
      continue;
    }
    if (c != '[') {
      out += c;
      continue;
    }
    ++i;
    int mode = 0;  // 1 upper, 2 lower
    if (t.substr(i, 3) == "uc:") mode = 1, i += 3;
    else if (t.substr(i, 3) == "lc:") mode = 2, i += 3;
    int64_t a = 0, b = -1;
    bool second = false, to_end = false;
    while (true) {
      if (i >= t.size()) fail("Syntax error in [] specifiction");
      const char d = t[i];
      if (d == ']') break;
      if (d == ':') {
        if (second) fail("Invalid digit in [] specifiction");
        second = true;
        b = 0;
        if (t.substr(i + 1, 3) == "end") to_end = true, i += 3;
        ++i;
        continue;
      }
      if (!is_digit(d)) fail("Invalid digit in [] specifiction");
      int64_t& target = second ? b : a;
      if (target < 100000000) target = target * 10 + (d - '0');
      ++i;
    }
    const int64_t n = int64_t(data.size());
    int64_t from, to;
    if (!second) from = 1, to = a;
    else from = a, to = to_end ? n : b;
    if (n == 0) continue;
    if (from < 1) from = 1;
    if (from > n) from = n;
    if (to < from) to = from;
    if (to > n) to = n;
    for (int64_t k = from; k <= to; ++k) {
      char x = data[size_t(k - 1)];
      if (mode == 1 && x >= 'a' && x <= 'z') x = char(x - 32);
      if (mode == 2 && x >= 'A' && x <= 'Z') x = char(x + 32);
      out += x;
    }
  }
  return out;
}

std::string sprintf$format_time(const numeric::REAL& timestamp, std::string_view layout) {
  const numeric::REAL ts = (timestamp.whole == 0 && timestamp.fraction == 0) ? local_now() : timestamp;
  int64_t secs = ts.whole;
  if (secs < 0) secs = 0;
  int64_t day_index = secs / 86400;
  if (day_index >= kLastDay) day_index = kLastDay - 1;
  const int tod = int(secs % 86400);
  const int32_t days = int32_t(day_index + 1);
  const CalendarDate d = date_of_days(days);
  const int hour = tod / 3600, minute = tod / 60 % 60, second = tod % 60;
  const int h12 = hour > 12 ? hour - 12 : hour;
  std::string mil;
  (void)time$to_text(numeric::REAL{secs, 0}, 3, mil);
  const std::string month = kMonths[d.month - 1];
  const std::string shortt = month.substr(0, 3) + two(d.day) + " " + two(h12) + ":" + two(minute);
  const std::pair<const char*, std::string> items[] = {
      {"@yyyy", std::to_string(d.year)},
      {"@yy", two(d.year)},
      {"@month", month},
      {"@mon", month.substr(0, 3)},
      {"@mm2", two(d.month)},
      {"@mm", std::to_string(d.month)},
      {"@dd2", two(d.day)},
      {"@dd", std::to_string(d.day)},
      {"@h2", two(h12)},
      {"@h", std::to_string(h12)},
      {"@mt", two(hour)},
      {"@m2", two(minute)},
      {"@mil", mil},
      {"@s2", two(second)},
      {"@short", shortt},
      {"@ampm", hour < 12 ? "AM" : "PM"},
      {"@day", std::string(day_name(days))},
      {"@m", std::to_string(minute)},
      {"@s", std::to_string(second)},
  };
  std::string out;
  bool any = false;
  for (size_t i = 0; i < layout.size(); ++i) {
    if (layout[i] != '@') {
      out += layout[i];
      continue;
    }
    bool found = false;
    for (const auto& [name, text] : items) {
      const size_t k = std::strlen(name);
      if (layout.substr(i, k) == name) {
        out += text;
        i += k - 1;
        found = true;
        break;
      }
    }
    if (!found) fail("Unknown @item in %t format");
    any = true;
    if (out.size() > 8191) fail("Time buffer overflowed");
  }
  if (!any) out = shortt + out;
  if (out.size() > 8191) fail("Time buffer overflowed");
  return out;
}

void sprintf_run(std::string_view format, const std::vector<SprintfValue>& values, std::string& out) {
  out.clear();
  if (format.empty()) return;
  Engine e{out, values};
  std::string item;
  bool first = true;
  auto flush = [&]() {
    if (item.empty()) return;
    e.item(item, first);
    first = false;
    item.clear();
  };
  for (size_t i = 0; i < format.size(); ++i) {
    char c = format[i];
    if (c == '%') {
      if (i + 1 < format.size() && format[i + 1] == '%') {
        item += "%%";
        ++i;
        continue;
      }
      flush();
      item += '%';
      continue;
    }
    if (c == '\\' && i + 1 < format.size()) {
      const char n = format[++i];
      switch (n) {
        case 'b': c = '\b'; break;
        case 'f': c = '\f'; break;
        case 'n': c = '\n'; break;
        case 'r': c = '\r'; break;
        case 't': c = '\t'; break;
        case '0':
          if (i + 3 < format.size()) {
            int v = 0;
            for (int k = 1; k <= 3; ++k) {
              const char o = format[i + size_t(k)];
              if (o < '0' || o > '7') fail("\\nnnn must be an octal value");
              v = v * 8 + (o - '0');
            }
            c = char(v);
            i += 3;
          } else {
            c = '0';
          }
          break;
        default: c = n; break;
      }
    }
    item += c;
    if (item.size() > kSprintfItemLimit) runtime::signal_error_text(status::STROVF, "Format too long");
  }
  flush();
  if (e.used < values.size()) runtime::signal_error_text(status::TOO_MANY_ARGS, "Excess arguments provided to SPRINTF()");
}

}  // namespace tv::builtins
