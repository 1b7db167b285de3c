// Times and timestamps: REAL seconds since 1 January 1600 00:00 local time,
// their five full-time text layouts, the reader of the nine date-time text
// layouts, and the clock text of TIME$. Used by TIME, TIME$, FULLTIME$ and
// SECONDS and by SPRINTF's "%t" and table field conversions. Interpreter
// thread only.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "numeric/real.h"

namespace tv::builtins {

// time$to_text: the text of a timestamp (whole seconds) in layout 0..4.
// 0, 285 for a negative type, 287 for a type above 4.
int time$to_text(const numeric::REAL& timestamp, int type, std::string& out);

// timestamp$from_text: the timestamp of a text of one of the layouts (by
// length: 0 now, 3 "UTC", 4 HHMM, 6 HHMMSS, 12, 13, 14, 15). 0 or 286.
int timestamp$from_text(std::string_view text, numeric::REAL& result);

// time$compose_seconds: day index x 86400 + the time of day; 286 unless
// the hour, minute and second are in range.
int time$compose_seconds(int64_t day_index, int32_t hour, int32_t minute, int32_t second,
                         numeric::REAL& result);

// TIME$ of a number of seconds: "HH:MM" (hours not reduced modulo 24).
// 0, or 336 for a negative count.
int time$clock_text(int64_t seconds, std::string& out);

// The current local timestamp.
numeric::REAL local_now();

}  // namespace tv::builtins
