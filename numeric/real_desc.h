// String-descriptor forms of the REAL text conversions, for callers that hold
// their texts in DESC_S (the interpreter, the built-ins, console input). Each
// resolves views through the runtime's str$text and stores through
// str$copy_text, then does the work in the plain-buffer routines of
// real_parse.h and real_format.h. Same threading as those routines.
#pragma once

#include "numeric/real.h"
#include "runtime/descriptor.h"

namespace tv::numeric {

// text_to_real on a descriptor's text. Returns 0 or 202 ILLNUM.
[[nodiscard]] int text_to_real(REAL& result, runtime::DESC_S* text);

// val_to_real on a descriptor's text. Returns 1, or 0 when it is not a number.
[[nodiscard]] int val_to_real(REAL& result, runtime::DESC_S* text);

// real_to_text into a descriptor (width 100, as STR$ uses it). Returns 1, or 0
// when the text does not fit (out unchanged). A failing store raises its status
// (217 STROVF, 193 NOMEMORY).
int real_to_text(runtime::DESC_S* out, const REAL& value, int digits, int flags);

// real_format_width into a descriptor with a field of width characters. Returns
// as real_format_width; on 0 out is set to the empty text.
int real_format_width(runtime::DESC_S* out, int width, const REAL& value, int decimals, int flags);

}  // namespace tv::numeric
