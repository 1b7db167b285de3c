// Value conversions and random bytes.
#include "interp/convert.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "numeric/real_format.h"
#include "numeric/real_parse.h"
#include "platform/crypto_random.h"
#include "runtime/signal_error.h"
#include "runtime/status_codes.h"
#include "runtime/string_ops.h"
#include "runtime/sys_fail.h"

namespace tv::interp {

using numeric::REAL;
using runtime::DESC_S;

namespace {

void text_of(const DESC_S* d, int32_t* length, char** text) {
  runtime::str$text(const_cast<DESC_S*>(d), length, text);
}

void store_text(DESC_S* target, int32_t n, const char* text) {
  const int st = runtime::str$copy_text(target, n, text);
  if (st != 0) runtime::signal_error(st);
}

[[noreturn]] void numeric_expected(const DESC_S* source) {
  int32_t n = 0;
  char* p = nullptr;
  text_of(source, &n, &p);
  std::string msg = "Numeric expected, got string \"";
  msg.append(p != nullptr ? p : "", static_cast<size_t>(n));
  msg += '"';
  runtime::signal_error_text(status::DYNDTPMISMATCH, msg);
}

// REAL text with up to 16 digits in a field of `width`.
int32_t real_text(const REAL& value, int width, char* out) {
  int w = width;
  if (numeric::real_to_text(w, out, value, 16, 0) == 0) runtime::fail_with_message("REAL text does not fit its field");
  return w;
}

}  // namespace

int int32_decimal(int32_t value, char* out) {
  // The digits come from the magnitude as unsigned, so INT_MIN converts too.
  uint32_t mag = value < 0 ? 0u - static_cast<uint32_t>(value) : static_cast<uint32_t>(value);
  char digits[10];
  int n = 0;
  do {
    digits[n++] = static_cast<char>('0' + mag % 10);
    mag /= 10;
  } while (mag != 0);
  int len = 0;
  if (value < 0) out[len++] = '-';
  while (n > 0) out[len++] = digits[--n];
  out[len] = '\0';
  return len;
}

int32_t real_to_int32_checked(const REAL& value) {
  int32_t n = 0;
  if (numeric::real_to_integer(value, n) == 0) runtime::signal_error(status::INTERR);
  return n;
}

void cvt$numeric(int source_type, const void* source, int wanted_type, void* target) {
  if (source_type == 0) source_type = 3;
  if (source_type < 0 || source_type > 3 || wanted_type < 0 || wanted_type > 3)
    runtime::fail_with_message("cvt$numeric: data type out of range");
  if (wanted_type == 0) runtime::signal_error(status::DYNVARUNDEF);
  switch (source_type) {
    case 1: {
      int32_t v;
      std::memcpy(&v, source, 4);
      if (wanted_type == 1) {
        std::memcpy(target, &v, 4);
      } else if (wanted_type == 2) {
        const REAL r = numeric::real_from_integer(v);
        std::memcpy(target, &r, sizeof r);
      } else {
        char buf[12];
        store_text(static_cast<DESC_S*>(target), int32_decimal(v, buf), buf);
      }
      return;
    }
    case 2: {
      REAL r;
      std::memcpy(&r, source, sizeof r);
      if (wanted_type == 1) {
        const int32_t v = real_to_int32_checked(r);
        std::memcpy(target, &v, 4);
      } else if (wanted_type == 2) {
        std::memmove(target, &r, sizeof r);
      } else {
        char buf[260];
        store_text(static_cast<DESC_S*>(target), real_text(r, 256, buf), buf);
      }
      return;
    }
    default: {
      auto* s = static_cast<DESC_S*>(const_cast<void*>(source));
      int32_t n = 0;
      char* p = nullptr;
      text_of(s, &n, &p);
      if (wanted_type == 1) {
        int32_t v = 0;
        if (runtime::parse_int32(&v, n, p) == 0) numeric_expected(s);
        std::memcpy(target, &v, 4);
      } else if (wanted_type == 2) {
        REAL r{};
        if (numeric::val_to_real(r, n, p) == 0) numeric_expected(s);
        std::memcpy(target, &r, sizeof r);
      } else if (target != source) {
        const int st = runtime::str$copy(static_cast<DESC_S*>(target), s, 0);
        if (st != 0) runtime::signal_error(st);
      }
      return;
    }
  }
}

void eval$convert_operand(const void*& value, int source_type, ConvertScratch& scratch,
                          int wanted_type) {
  if (source_type == 0) source_type = 3;
  if (source_type == wanted_type) return;
  if (source_type == 1) {
    int32_t v;
    std::memcpy(&v, value, 4);
    if (wanted_type == 2) {
      scratch.real = numeric::real_from_integer(v);
      value = &scratch.real;
    } else {
      char buf[12];
      store_text(&scratch.text, int32_decimal(v, buf), buf);
      runtime::desc$new_sid(&scratch.text);
      value = &scratch.text;
    }
    return;
  }
  if (source_type == 2) {
    if (wanted_type != 3) runtime::fail_with_message("eval$convert_operand: REAL to INTEGER was asked");
    REAL r;
    std::memcpy(&r, value, sizeof r);
    char buf[84];
    store_text(&scratch.text, real_text(r, 80, buf), buf);
    runtime::desc$new_sid(&scratch.text);
    value = &scratch.text;
    return;
  }
  auto* s = static_cast<DESC_S*>(const_cast<void*>(value));
  int32_t n = 0;
  char* p = nullptr;
  text_of(s, &n, &p);
  if (wanted_type == 1) {
    if (runtime::parse_int32(&scratch.integer, n, p) == 0)
      runtime::signal_error_text(status::CVTERROR, std::string(p != nullptr ? p : "", size_t(n)));
    value = &scratch.integer;
  } else {
    if (numeric::val_to_real(scratch.real, n, p) == 0)
      runtime::signal_error_text(status::CVTERROR, std::string(p != nullptr ? p : "", size_t(n)));
    value = &scratch.real;
  }
}

bool random$crypto_bytes(void* buffer, int64_t length) {
  if (buffer == nullptr || length <= 0) return false;
  return platform::crypto_random_bytes(buffer, static_cast<size_t>(length));
}

}  // namespace tv::interp
