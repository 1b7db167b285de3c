// Timestamp texts and their reader; the handlers of TIME, TIME$, FULLTIME$
// and SECONDS.
#include "builtins/timestamps.h"

#include <cstdio>
#include <cstring>

#include "builtins/calendar.h"
#include "builtins/intrinsic_frame.h"
#include "builtins/internal.h"
#include "runtime/clock_dates.h"
#include "runtime/status_codes.h"
#include "runtime/string_ops.h"

namespace tv::builtins {
namespace {

constexpr char kMonthNames[] =
    "January  ,February ,March    ,April    ,May      ,June     ,July     ,August   ,September,October  ,"
    "November ,December ,";

bool field(std::string_view text, size_t from, size_t count, int32_t& value) {
  if (from + count > text.size()) return false;
  return runtime::parse_int32(&value, int32_t(count), text.data() + from) != 0;
}

numeric::REAL from_seconds(const runtime::RealSeconds& s) { return numeric::REAL{s.whole, s.fraction}; }

}  // namespace

numeric::REAL local_now() {
  runtime::RealSeconds now{};
  runtime::local_seconds_since_1600(&now);
  return from_seconds(now);
}

int time$to_text(const numeric::REAL& timestamp, int type, std::string& out) {
  if (type < 0) return status::ILLARGFULLTIME$;
  if (type > 4) return status::ILLARG2FULLTIME$;
  const int64_t s = timestamp.whole;
  // The day index rounds down; checked before the time of day is taken so
  // that no step can leave the 64-bit range (the lowest REAL included).
  const int64_t index = s / 86400 - (s % 86400 < 0 ? 1 : 0);
  if (index + 1 < 1 || index + 1 > kLastDay) return status::ILLARGFULLTIME$;  // outside 1600..2399
  const int64_t of_day = s - index * 86400;
  const CalendarDate d = date_of_days(int32_t(index + 1));
  const int h = int(of_day / 3600), m = int(of_day / 60 % 60), sec = int(of_day % 60);
  char buf[64];
  switch (type) {
    case 0: std::snprintf(buf, sizeof buf, "%04d%02d%02d %02d%02d%02d", d.year, d.month, d.day, h, m, sec); break;
    case 1: std::snprintf(buf, sizeof buf, "%02d%02d%04d %02d%02d%02d", d.month, d.day, d.year, h, m, sec); break;
    case 2: std::snprintf(buf, sizeof buf, "%02d%02d%04d %02d%02d%02d", d.day, d.month, d.year, h, m, sec); break;
    case 3:
      std::snprintf(buf, sizeof buf, "%02d-%.3s-%04d %02d:%02d:%02d", d.day, kMonthNames + 10 * (d.month - 1), d.year,
                    h, m, sec);
      break;
    default: {
      std::string_view name(kMonthNames + 10 * (d.month - 1), 9);
      while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
      std::snprintf(buf, sizeof buf, "%.*s %d, %d %02d:%02d:%02d", int(name.size()), name.data(), d.day, d.year, h,
                    m, sec);
      break;
    }
  }
  out = buf;
  return 0;
}

int time$compose_seconds(int64_t day_index, int32_t hour, int32_t minute, int32_t second, numeric::REAL& result) {
  if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59) return status::ILLARGSECONDS;
  result = numeric::REAL{day_index * 86400 + hour * 3600 + minute * 60 + second, 0};
  return 0;
}

int timestamp$from_text(std::string_view t, numeric::REAL& result) {
  const int bad = status::ILLARGSECONDS;
  int32_t y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
  bool has_date = true;
  bool two_digit = false;
  switch (t.size()) {
    case 0:
      result = local_now();
      return 0;
    case 3: {
      if ((t[0] | 0x20) != 'u' || (t[1] | 0x20) != 't' || (t[2] | 0x20) != 'c') return bad;
      runtime::RealSeconds now{};
      runtime::utc_seconds_since_1600(&now);
      result = from_seconds(now);
      return 0;
    }
    case 4:
      has_date = false;
      if (!field(t, 0, 2, h) || !field(t, 2, 2, mi)) return bad;
      break;
    case 6:
      has_date = false;
      if (!field(t, 0, 2, h) || !field(t, 2, 2, mi) || !field(t, 4, 2, s)) return bad;
      break;
    case 12:
      if (t[5] == ' ' || t[6] == ' ') return bad;
      two_digit = true;
      if (!field(t, 0, 2, y) || !field(t, 2, 2, mo) || !field(t, 4, 2, d) || !field(t, 6, 2, h) ||
          !field(t, 8, 2, mi) || !field(t, 10, 2, s))
        return bad;
      break;
    case 13:
      if (t[8] == ' ') {
        if (!field(t, 0, 4, y) || !field(t, 4, 2, mo) || !field(t, 6, 2, d) || !field(t, 9, 2, h) ||
            !field(t, 11, 2, mi))
          return bad;
      } else {
        two_digit = true;
        if (!field(t, 0, 2, y) || !field(t, 2, 2, mo) || !field(t, 4, 2, d) || !field(t, 7, 2, h) ||
            !field(t, 9, 2, mi) || !field(t, 11, 2, s))
          return bad;
      }
      break;
    case 14:
      if (t[7] == ' ' || t[8] == ' ') return bad;
      if (!field(t, 0, 4, y) || !field(t, 4, 2, mo) || !field(t, 6, 2, d) || !field(t, 8, 2, h) ||
          !field(t, 10, 2, mi) || !field(t, 12, 2, s))
        return bad;
      break;
    case 15:
      if (!field(t, 0, 4, y) || !field(t, 4, 2, mo) || !field(t, 6, 2, d) || !field(t, 9, 2, h) ||
          !field(t, 11, 2, mi) || !field(t, 13, 2, s))
        return bad;
      break;
    default:
      return bad;
  }
  int64_t index = 0;
  if (has_date) {
    if (two_digit) y += date$century_of(y);
    int32_t days = 0;
    if (!date$to_days(y, mo, d, days)) return bad;
    index = days - 1;
  }
  return time$compose_seconds(index, h, mi, s, result);
}

int time$clock_text(int64_t seconds, std::string& out) {
  if (seconds < 0) return status::BADFORMAT;
  const int64_t h = seconds / 3600;
  char buf[48];
  std::snprintf(buf, sizeof buf, "%02lld:%02lld", static_cast<long long>(h),
                static_cast<long long>(seconds / 60 - 60 * h));
  out = buf;
  return 0;
}

// ---- handlers ----------------------------------------------------------------------

namespace {

numeric::REAL real_arg(const IntrinsicFrame& f, int i) {
  numeric::REAL r;
  std::memcpy(&r, f.value(i), sizeof r);
  return r;
}

void store_text(const IntrinsicFrame& f, const std::string& text) {
  IntrinsicFrame::check(runtime::str$copy_text(f.result_string(), int32_t(text.size()), text.data()));
}

// TIME$'s kept clock text and the whole second of run time it was read in.
struct ClockCache {
  bool valid = false;
  int64_t second = 0;
  std::string text;
};

}  // namespace

// TIME([selector = 0]): 0 seconds since local midnight, 1 weekday (Sunday 1),
// 2..4 zero, 5 run time in seconds with two decimals; others raise 270.
uint8_t* fn$time() {
  IntrinsicFrame f;
  const int32_t selector = f.has(1) ? f.integer(1) : 0;
  numeric::REAL r{0, 0};
  const numeric::REAL now = local_now();
  switch (selector) {
    case 0: r = numeric::REAL{now.whole % 86400, 0}; break;
    case 1: {
      const int64_t day_number = now.whole / 86400 + 1;
      r = numeric::REAL{(day_number % 7 + 5) % 7 + 1, 0};  // day number mod 7: 2 is Sunday
      break;
    }
    case 2: case 3: case 4: break;
    case 5: {
      const int64_t cs = runtime::elapsed_centiseconds();
      r = numeric::REAL{cs / 100, (cs % 100) * 100000000000000};
      break;
    }
    default: runtime::signal_error(status::NOTYETSUP);
  }
  std::memcpy(f.result(), &r, sizeof r);
  return f.finish();
}

// TIME$([seconds]): the local time HH:MM:SS (read at most once a second), or
// HH:MM of a count of seconds; a second argument raises 287.
uint8_t* fn$time$() {
  IntrinsicFrame f;
  if (f.has(2)) runtime::signal_error(status::ILLARG2FULLTIME$);
  std::string text;
  if (f.has(1)) {
    IntrinsicFrame::check(time$clock_text(f.integer(1), text));
  } else {
    static ClockCache cache;
    const int64_t second = runtime::elapsed_centiseconds() / 100;
    if (!cache.valid || cache.second != second) {
      const int64_t of_day = local_now().whole % 86400;
      char buf[16];
      std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", int(of_day / 3600), int(of_day / 60 % 60), int(of_day % 60));
      cache = ClockCache{true, second, buf};
    }
    text = cache.text;
  }
  store_text(f, text);
  return f.finish();
}

// FULLTIME$([t [, type = 0]]): t (0 or absent: now) in a full-time layout.
uint8_t* fn$fulltime$() {
  IntrinsicFrame f;
  numeric::REAL t = f.has(1) ? real_arg(f, 1) : numeric::REAL{0, 0};
  const int32_t type = f.has(2) ? f.integer(2) : 0;
  if (type < 0) runtime::signal_error(status::ILLARG2FULLTIME$);
  if (t.whole == 0 && t.fraction == 0) t = local_now();
  std::string text;
  IntrinsicFrame::check(time$to_text(t, type, text));
  store_text(f, text);
  return f.finish();
}

// SECONDS(text): the timestamp of a date-time text.
uint8_t* fn$seconds() {
  IntrinsicFrame f;
  const ArgText s = arg_text(f.string(1));
  numeric::REAL r{};
  IntrinsicFrame::check(timestamp$from_text(std::string_view(s.p, size_t(s.n)), r));
  std::memcpy(f.result(), &r, sizeof r);
  return f.finish();
}

}  // namespace tv::builtins
