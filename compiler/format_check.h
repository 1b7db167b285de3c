// The check a printf-style print format must pass before it may reach the
// printf core with one value: exactly one conversion, of the value's type,
// and nothing that reads an argument that is not there ("*" widths or
// precisions) or writes through one (%n), and no pointer output (%p). The
// declaration parser checks a constant FORMAT text at compile time; the PRINT
// handler checks again before formatting. Pure function; any thread.
#pragma once

#include <string_view>

namespace tv::compiler {

// printf_format_check: 0 when `format` may be used with one value of dtype
// (1 INTEGER, 2 REAL, 3 STRING), else 272 (SPRINTF_FORMAT). A STRING format
// beginning "%z" is a picture layout, never given to the printf core: 0.
int printf_format_check(std::string_view format, int dtype);

}  // namespace tv::compiler
