// Day numbers, date texts and their readers, the pivot, day names; the
// handlers of DATE, DATE$, DAYS and DAY$.
#include "builtins/calendar.h"

#include <cstdio>
#include <memory>

#include "builtins/intrinsic_frame.h"
#include "builtins/internal.h"
#include "builtins/string_search.h"
#include "compiler/token.h"
#include "runtime/clock_dates.h"
#include "runtime/status_codes.h"
#include "runtime/string_ops.h"

namespace tv::builtins {
namespace {

constexpr int32_t kMonthLength[13] = {0, 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
constexpr int32_t kDaysBefore[13] = {0, 0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
constexpr char kMonthNames[] =
    "January  ,February ,March    ,April    ,May      ,June     ,July     ,August   ,September,October  ,"
    "November ,December ,";
constexpr char kShortMonths[] = "jan,feb,mar,apr,may,jun,jul,aug,sep,oct,nov,dec";
constexpr char kLongMonths[] =
    "january,february,march,april,may,june,july,august,september,october,november,december";
constexpr std::string_view kDayNames[7] = {"Friday", "Saturday", "Sunday", "Monday", "Tuesday", "Wednesday",
                                           "Thursday"};

bool leap(int32_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

std::string_view month_name(int32_t m) {
  std::string_view name(kMonthNames + 10 * (m - 1), 9);
  while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
  return name;
}

// A numeric field read like parse_int32; false when it does not read.
bool field(std::string_view text, size_t from, size_t count, int32_t& value) {
  if (from + count > text.size()) return false;
  return runtime::parse_int32(&value, int32_t(count), text.data() + from) != 0;
}

int32_t month_position(std::string_view list, std::string_view name) {
  return text_item_position(int32_t(list.size()), list.data(), int32_t(name.size()), name.data(), 0);
}

int finish(int32_t y, int32_t m, int32_t d, int32_t& days) { return date$to_days(y, m, d, days); }

// A day/month/year reader of the 6-character (pivot) or 8-character form.
int parse_two_first(std::string_view text, bool day_first, int32_t& days) {
  if (text.size() < 6) return 0;
  int32_t a = 0, b = 0, y = 0;
  if (!field(text, 0, 2, a) || !field(text, 2, 2, b)) return 0;
  if (text.size() == 6) {
    if (!field(text, 4, 2, y)) return 0;
    y += date$century_of(y);
  } else if (!field(text, 4, 4, y)) {
    return 0;
  }
  return day_first ? finish(y, b, a, days) : finish(y, a, b, days);
}

}  // namespace

int32_t& y2k_pivot() {
  static int32_t pivot = 20;
  return pivot;
}

namespace {
LogicalLookup g_pivot_lookup = nullptr;
}

void set_pivot_logical_lookup(LogicalLookup lookup) { g_pivot_lookup = lookup; }

int32_t y2k_pivot_of_text(std::string_view value) {
  int32_t pivot = 0;
  if (value.size() < 2 || runtime::parse_int32(&pivot, 2, value.data()) == 0) return 20;
  return pivot;
}

void read_y2k_pivot() {
  y2k_pivot() = 20;
  std::string value;
  if (g_pivot_lookup != nullptr && g_pivot_lookup("Tarvex_Y2K_PIVOT", &value)) y2k_pivot() = y2k_pivot_of_text(value);
}

int32_t date$century_of(int32_t yy) { return yy < y2k_pivot() ? 2000 : 1900; }

int date$to_days(int32_t year, int32_t month, int32_t day, int32_t& days) {
  if (year < 1600 || year > 2399 || month < 1 || month > 12 || day < 1) return 0;
  const int32_t length = kMonthLength[month] + (month == 2 && leap(year) ? 1 : 0);
  if (day > length) return 0;
  const int32_t y = year - 1600;
  days = 365 * y + (y + 3) / 4 + (y - 1) / 400 - (y - 1) / 100 + kDaysBefore[month] + day +
         (leap(year) && month > 2 ? 1 : 0);
  return 1;
}

CalendarDate date_of_days(int32_t days) {
  int32_t r = (days - 1) % 146097;
  int32_t year = 1600 + 400 * ((days - 1) / 146097);
  int32_t yday = 0;      // 1-based day of the year
  bool no_leap = false;  // counted without 29 February
  if (r > 365) {
    year += 100 * ((r - 1) / 36524);
    r = (r - 1) % 36524;
    if (r <= 364) {
      yday = r + 1;
      no_leap = true;
    } else {
      r += 1;
      year += 4 * (r / 1461);
      r = r % 1461;
      if (r > 365) {
        year += (r - 1) / 365;
        yday = (r - 1) % 365 + 1;
        no_leap = true;
      }
    }
  }
  if (!no_leap) {
    if (r == 59) return CalendarDate{year, 2, 29};
    yday = r > 59 ? r : r + 1;
  }
  int32_t m = 12;
  while (m > 1 && kDaysBefore[m] >= yday) --m;
  return CalendarDate{year, m, yday - kDaysBefore[m]};
}

int date$days_to_text(int32_t days, int format, int two_digit, std::string& out) {
  if (days > kLastDay || format < 0 || format > 4) return status::ILLARGDATE$;
  const CalendarDate d = date_of_days(days);
  const int32_t y = two_digit ? d.year % 100 : d.year;
  char buf[40];
  switch (format) {
    case 0:
      std::snprintf(buf, sizeof buf, two_digit ? "%02d%02d%02d" : "%04d%02d%02d", y, d.month, d.day);
      break;
    case 1:
      std::snprintf(buf, sizeof buf, two_digit ? "%02d%02d%02d" : "%02d%02d%04d", d.month, d.day, y);
      break;
    case 2:
      std::snprintf(buf, sizeof buf, two_digit ? "%02d%02d%02d" : "%02d%02d%04d", d.day, d.month, y);
      break;
    case 3:
      std::snprintf(buf, sizeof buf, two_digit ? "%02d-%.3s-%02d" : "%02d-%.3s-%04d", d.day,
                    kMonthNames + 10 * (d.month - 1), y);
      break;
    default: {
      const std::string_view name = month_name(d.month);
      std::snprintf(buf, sizeof buf, "%.*s %d, %d", int(name.size()), name.data(), d.day, y);
      break;
    }
  }
  out = buf;
  return 0;
}

int date$parse_ymd(std::string_view text, int32_t& days) {
  int32_t y = 0, m = 0, d = 0;
  if (text.size() == 6) {
    if (!field(text, 0, 2, y) || !field(text, 2, 2, m) || !field(text, 4, 2, d)) return 0;
    y += date$century_of(y);
  } else if (text.size() == 8) {
    if (!field(text, 0, 4, y) || !field(text, 4, 2, m) || !field(text, 6, 2, d)) return 0;
  } else {
    return 0;
  }
  return finish(y, m, d, days);
}

int date$parse_mdy(std::string_view text, int32_t& days) { return parse_two_first(text, false, days); }
int date$parse_dmy(std::string_view text, int32_t& days) { return parse_two_first(text, true, days); }

int date$parse_dmony(std::string_view text, int32_t& days) {
  if (text.size() <= 8 || text[2] != '-' || text[6] != '-') return 0;
  std::string mon(text.substr(3, 3));
  for (char& c : mon)
    if (c >= 'A' && c <= 'Z') c = char(c + 32);
  const int32_t m = month_position(kShortMonths, mon);
  if (m == 0) return 0;
  int32_t d = 0, y = 0;
  if (!field(text, 0, 2, d)) return 0;
  if (text.size() == 9) {
    if (!field(text, 7, 2, y)) return 0;
    y += date$century_of(y);
  } else if (!field(text, 7, 4, y)) {
    return 0;
  }
  return finish(y, m, d, days);
}

int date$parse_monthdy(std::string_view text, int32_t& days) {
  std::string line(text);
  line += compiler::kCR;
  auto token = std::make_unique<compiler::TOKEN_REC>();
  std::string parts[4];
  int state = -1, position = 0;
  for (int i = 0; i < 4; ++i) {
    compiler::scan$token(state, position, *token, int(line.size()), line.data());
    if (token->length == 0) return 0;
    parts[i] = std::string(token->view());
  }
  const int32_t m = month_position(kLongMonths, parts[0]);
  if (m == 0) return 0;
  int32_t d = 0, y = 0;
  if (parts[1].empty() || parts[1].size() > 2 || parts[1] == "0" || !field(parts[1], 0, parts[1].size(), d)) return 0;
  if (parts[3].size() != 4 || !field(parts[3], 0, 4, y)) return 0;
  return finish(y, m, d, days);
}

int date$parse_by_format(std::string_view text, int format, int32_t& days) {
  int ok = 0;
  switch (format) {
    case 0: ok = date$parse_ymd(text, days); break;
    case 1: ok = date$parse_mdy(text, days); break;
    case 2: ok = date$parse_dmy(text, days); break;
    case 3: ok = date$parse_dmony(text, days); break;
    case 4: ok = date$parse_monthdy(text, days); break;
    default: break;
  }
  return ok ? 0 : status::ILLDATEFORMAT;
}

int32_t today_days() {
  runtime::RealSeconds now{};
  runtime::local_seconds_since_1600(&now);
  return int32_t(now.whole / 86400) + 1;
}

std::string_view day_name(int32_t days) { return kDayNames[((days % 7) + 7) % 7]; }

// ---- handlers ---------------------------------------------------------------------

namespace {
void store(runtime::DESC_S* result, std::string_view text) {
  IntrinsicFrame::check(runtime::str$copy_text(result, int32_t(text.size()), text.data()));
}
}  // namespace

// DATE: (year - 1900) mod 100 x 1000 + day of the year, today.
uint8_t* fn$date() {
  IntrinsicFrame f;
  const CalendarDate d = date_of_days(today_days());
  const int32_t yday = kDaysBefore[d.month] + d.day + (leap(d.year) && d.month > 2 ? 1 : 0);
  f.store_integer(((d.year - 1900) % 100) * 1000 + yday);
  return f.finish();
}

// DATE$([day [, format]]): today's YYYYMMDD, a day's YYYYMMDD, or a day in a
// format 0..4 with four-digit years.
uint8_t* fn$date$() {
  IntrinsicFrame f;
  const int32_t days = f.has(1) ? f.integer(1) : today_days();
  const int format = f.has(2) ? f.integer(2) : 0;
  if (f.has(2) && (format < 0 || format > 4)) runtime::signal_error(status::ILLARG2DATE$);
  if (days < 1 || days > kLastDay) runtime::signal_error(status::ILLARGDATE$);
  std::string text;
  IntrinsicFrame::check(date$days_to_text(days, format, 0, text));
  store(f.result_string(), text);
  return f.finish();
}

// DAYS(text [, format = 0]): the day number of a date text; 263 with the
// text as detail when it does not read.
uint8_t* fn$days() {
  IntrinsicFrame f;
  const ArgText s = arg_text(f.string(1));
  const std::string_view text(s.p, size_t(s.n));
  int32_t days = 0;
  if (date$parse_by_format(text, f.has(2) ? f.integer(2) : 0, days) != 0)
    runtime::signal_error_text(status::ILLDATEFORMAT, text);
  f.store_integer(days);
  return f.finish();
}

// DAY$([day]): the day's name; today's without an argument.
uint8_t* fn$day$() {
  IntrinsicFrame f;
  store(f.result_string(), day_name(f.has(1) ? f.integer(1) : today_days()));
  return f.finish();
}

}  // namespace tv::builtins
