// The calendar of the language: day numbers (1 January 1600 = day 1 to
// 31 December 2399 = day 292194), the five date text formats with their
// two-digit-year forms, the readers of those texts, the two-digit-year pivot
// and the day names. Used by DATE, DATE$, DAYS and DAY$ and by the format
// masks, time texts and field conversions of other layers. Interpreter thread
// only (the pivot is unguarded process-wide data).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tv::builtins {

inline constexpr int32_t kLastDay = 292194;

// A calendar date.
struct CalendarDate {
  int32_t year;   // 1600..2399
  int32_t month;  // 1..12
  int32_t day;    // 1..31
};

// date$to_days: 1 and the day number, or 0 for a year outside 1600..2399, a
// month outside 1..12 or a day outside the month.
int date$to_days(int32_t year, int32_t month, int32_t day, int32_t& days);
// The date of day number 1..292194. REQUIRES: 1 <= days <= kLastDay.
CalendarDate date_of_days(int32_t days);

// date$days_to_text: the text of a day number in format 0..4 (two_digit:
// the two-digit-year form). 0, or 262 for a day number above 292194 or a
// format outside 0..4. REQUIRES: days >= 1.
int date$days_to_text(int32_t days, int format, int two_digit, std::string& out);

// The readers: 1 and the day number, or 0.
int date$parse_ymd(std::string_view text, int32_t& days);
int date$parse_mdy(std::string_view text, int32_t& days);
int date$parse_dmy(std::string_view text, int32_t& days);
int date$parse_dmony(std::string_view text, int32_t& days);
int date$parse_monthdy(std::string_view text, int32_t& days);
// date$parse_by_format: 0 and the day number, or 263 ILLDATEFORMAT.
int date$parse_by_format(std::string_view text, int format, int32_t& days);

// The two-digit-year pivot (20 by default): yy below it is 2000 + yy, else 1900 + yy.
int32_t& y2k_pivot();
// The logical-name look-up read_y2k_pivot uses (the console runtime's
// registry); true with the value when the name is defined. Default: none.
using LogicalLookup = bool (*)(std::string_view name, std::string* value);
void set_pivot_logical_lookup(LogicalLookup lookup);
// read_y2k_pivot: the pivot becomes 20, then the number in the first two
// characters of the logical name "Tarvex_Y2K_PIVOT" when it is defined and
// they read as a number (a sign before or after one digit, or two digits;
// blanks count as nothing). Called at the start of every run.
void read_y2k_pivot();
// The pivot rule over a value text: the number, or 20.
int32_t y2k_pivot_of_text(std::string_view value);
// date$century_of: 2000 or 1900 for a two-digit year.
int32_t date$century_of(int32_t two_digit_year);

// Today's day number from the local clock.
int32_t today_days();
// The day name of a day number ("Friday" for day number mod 7 = 0).
std::string_view day_name(int32_t days);

}  // namespace tv::builtins
