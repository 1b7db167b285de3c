// printf-style print formats: one conversion of the value's type, no "*",
// no %n, no %p.
#include "compiler/format_check.h"

#include <cstring>

#include "runtime/status_codes.h"

namespace tv::compiler {

int printf_format_check(std::string_view f, int dtype) {
  if (dtype == 3 && f.size() >= 2 && f[0] == '%' && f[1] == 'z') return 0;
  int conversions = 0;
  for (size_t i = 0; i < f.size(); ++i) {
    if (f[i] != '%') continue;
    if (++i >= f.size()) return status::SPRINTF_FORMAT;  // a lone "%" at the end
    if (f[i] == '%') continue;
    while (i < f.size() && std::strchr("-+ #0", f[i]) != nullptr) ++i;
    while (i < f.size() && f[i] >= '0' && f[i] <= '9') ++i;
    if (i < f.size() && f[i] == '.') {
      ++i;
      while (i < f.size() && f[i] >= '0' && f[i] <= '9') ++i;
    }
    if (i < f.size() && f[i] == '*') return status::SPRINTF_FORMAT;  // reads a missing argument
    while (i < f.size() && std::strchr("hljzt", f[i]) != nullptr) ++i;
    if (i >= f.size()) return status::SPRINTF_FORMAT;
    const char c = f[i];
    int kind = 0;
    if (std::strchr("diuxXobc", c)) kind = 1;
    else if (std::strchr("fFrRmeEgG", c)) kind = 2;
    else if (c == 's') kind = 3;
    else return status::SPRINTF_FORMAT;  // %n, %p, a "*" after flags, an unknown letter
    if (kind != dtype) return status::SPRINTF_FORMAT;
    ++conversions;
  }
  return conversions == 1 ? 0 : status::SPRINTF_FORMAT;
}

}  // namespace tv::compiler
