// Handlers of the number and text conversions: STR$, VAL (its k-th-number
// mode with option texts is still to come: 270), DECODE, ENCODE$, CONVERT and
// CONVERT$.
#include <cstring>
#include <string>

#include "builtins/intrinsic_frame.h"
#include "builtins/internal.h"
#include "builtins/side_result.h"
#include "builtins/val_numbers.h"
#include "numeric/numeric.h"
#include "runtime/status_codes.h"

namespace tv::builtins {

// STR$(x): x with at most 16 fraction digits, trailing zeros dropped, no
// blank before a positive number.
uint8_t* fn$str$() {
  IntrinsicFrame f;
  numeric::REAL x;
  std::memcpy(&x, f.value(1), sizeof x);
  char text[numeric::kRealDigitsMax + 2] = {};
  int width = numeric::kRealDigitsMax;
  if (numeric::real_to_text(width, text, x, 16, 0) == 0) width = 0;  // cannot happen: the field holds any REAL
  IntrinsicFrame::check(runtime::str$copy_text(f.result_string(), width, text));
  return f.finish();
}

// VAL(text [, k [, options]]): the whole text as a number; _INTEGER its
// length + 1. A text that is no number raises 232 with the text as the
// message, or with k <= 0 gives 0 (and _INTEGER 0) quietly. k >= 1: the k-th
// number in the text (0 quietly when there are fewer), _INTEGER the position
// after it; a bad option text raises 215 with the text as the message.
uint8_t* fn$val() {
  IntrinsicFrame f;
  const ArgText text = arg_text(f.string(1));
  const bool quiet = f.has(2);
  side_result() = int64_t(text.n) + 1;
  numeric::REAL r{0, 0};
  if (quiet && f.integer(2) >= 1) {
    const ValClasses* classes = nullptr;
    int64_t option_sid = 0;
    if (f.has(3)) {
      static std::string last_options;
      static ValClasses last_classes{};
      static bool last_valid = false;
      const ArgText o = arg_text(f.string(3));
      const std::string_view options(o.p, size_t(o.n));
      if (!last_valid || options != last_options) {
        last_valid = false;
        if (!val$parse_options(options, last_classes))
          runtime::signal_error_text(status::BAD_VAL_OPTIONS, options);
        last_options.assign(options);
        last_valid = true;
      }
      classes = &last_classes;
      option_sid = runtime::descriptor_serial(f.string(3));
    }
    std::string number;
    int32_t after = 0;
    side_result() = 0;
    if (val$kth_number(runtime::descriptor_serial(f.string(1)), option_sid, std::string_view(text.p, size_t(text.n)),
                       classes, f.integer(2), number, &after) &&
        numeric::text_to_real(r, int(number.size()), number.data()) == 0)
      side_result() = after;
    else
      r = numeric::REAL{0, 0};
    std::memcpy(f.result(), &r, sizeof r);
    return f.finish();
  }
  if (numeric::text_to_real(r, text.n, text.p) != 0) {
    side_result() = 0;
    r = numeric::REAL{0, 0};
    if (!quiet) runtime::signal_error_text(status::ILLARGVAL, std::string_view(text.p, size_t(text.n)));
  }
  std::memcpy(f.result(), &r, sizeof r);
  return f.finish();
}

// DECODE(digits$, base): a number written in base 2..36 (258 for a bad base
// or digit), with an optional leading "-".
uint8_t* fn$decode() {
  IntrinsicFrame f;
  const ArgText s = arg_text(f.string(1));
  const int32_t base = f.integer(2);
  if (base < 2 || base > 36) runtime::signal_error(status::BADBASE);
  int32_t i = 0;
  const bool negative = s.n > 0 && s.p[0] == '-';
  if (negative) i = 1;
  numeric::REAL value{0, 0};
  const numeric::REAL radix{base, 0};
  for (; i < s.n; ++i) {
    const char c = s.p[i];
    int digit = -1;
    if (c >= '0' && c <= '9') digit = c - '0';
    else if (c >= 'A' && c <= 'Z') digit = c - 'A' + 10;
    else if (c >= 'a' && c <= 'z') digit = c - 'a' + 10;
    if (digit < 0 || digit >= base) runtime::signal_error(status::BADBASE);
    numeric::REAL product;
    numeric::real_mul(value, radix, product);
    value = numeric::real_plus(product, numeric::REAL{digit, 0});
  }
  if (negative) value = numeric::real_minus(numeric::REAL{0, 0}, value);
  std::memcpy(f.result(), &value, sizeof value);
  return f.finish();
}

// ENCODE$(x, base [, length = -1]): x's whole part in base 2..36; length
// 1..127 pads with "0" on the left or cuts on the left, 0 gives "".
uint8_t* fn$encode$() {
  IntrinsicFrame f;
  numeric::REAL x;
  std::memcpy(&x, f.value(1), sizeof x);
  const int32_t base = f.integer(2);
  const int32_t length = f.has(3) ? f.integer(3) : -1;
  if (base < 2 || base > 36) runtime::signal_error(status::BADBASE);
  if (length < -1 || length > 127) runtime::signal_error(status::ILLARGENCODE$);
  static constexpr char kDigits[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  std::string digits;
  uint64_t magnitude = x.whole < 0 ? uint64_t(0) - uint64_t(x.whole) : uint64_t(x.whole);
  do {
    digits.insert(digits.begin(), kDigits[magnitude % uint64_t(base)]);
    magnitude /= uint64_t(base);
  } while (magnitude != 0);
  if (x.whole < 0) digits.insert(digits.begin(), '-');
  std::string out;
  if (length == -1) {
    out = digits;
  } else if (length > 0) {
    out = digits.size() >= size_t(length) ? digits.substr(digits.size() - size_t(length))
                                          : std::string(size_t(length) - digits.size(), '0') + digits;
  }
  IntrinsicFrame::check(runtime::str$copy_text(f.result_string(), int32_t(out.size()), out.data()));
  return f.finish();
}

// CONVERT(bytes$ [, options = 0]): the bytes as an integer; option 1 signed,
// option 4 (without 2) big-endian; more than 8 bytes raise 203.
uint8_t* fn$convert() {
  IntrinsicFrame f;
  const ArgText s = arg_text(f.string(1));
  const int32_t options = f.has(2) ? f.integer(2) : 0;
  if (s.n > 8) runtime::signal_error_text(status::ILLLENARG, "for CONVERT() length");
  const bool big_endian = (options & 4) != 0 && (options & 2) == 0;
  uint64_t v = 0;
  for (int32_t i = 0; i < s.n; ++i) {
    const uint64_t byte = static_cast<unsigned char>(s.p[big_endian ? i : s.n - 1 - i]);
    v = v << 8 | byte;
  }
  if ((options & 1) != 0 && s.n > 0 && s.n < 8 && (v >> (8 * s.n - 1) & 1) != 0) v |= ~uint64_t(0) << (8 * s.n);
  const numeric::REAL r{static_cast<int64_t>(v), 0};
  std::memcpy(f.result(), &r, sizeof r);
  return f.finish();
}

// CONVERT$(value [, length = 4 [, type = 1]]): the byte image of an INTEGER:
// type 1 little-endian (length 1..4), 7 packed decimal (1..10), 17 unsigned
// big-endian (271 when the value does not fit). Other lengths or types: 203.
uint8_t* fn$convert$() {
  IntrinsicFrame f;
  const int32_t value = f.integer(1);
  const int32_t length = f.has(2) ? f.integer(2) : 4;
  const int32_t type = f.has(3) ? f.integer(3) : 1;
  if (length < 1) runtime::signal_error(status::ILLLENARG);
  // Lengths are checked before the image is allocated.
  if ((type == 1 && length > 4) || (type == 7 && length > 10) || (type != 1 && type != 7 && type != 17))
    runtime::signal_error(status::ILLLENARG);
  if (length > runtime::kMaxStringLength) runtime::signal_error(status::STROVF);
  std::string out(size_t(length), '\0');
  switch (type) {
    case 1:
      if (length > 4) runtime::signal_error(status::ILLLENARG);
      for (int32_t i = 0; i < length; ++i) out[size_t(i)] = char(static_cast<uint32_t>(value) >> (8 * i));
      break;
    case 7:
      if (length > 10) runtime::signal_error(status::ILLLENARG);
      numeric::real_to_packed(reinterpret_cast<uint8_t*>(out.data()), 2 * length - 1, 0, numeric::REAL{value, 0});
      break;
    case 17: {
      // A negative value is taken as its unsigned 32-bit image.
      uint64_t v = static_cast<uint32_t>(value);
      for (int32_t i = length - 1; i >= 0 && v != 0; --i) {
        out[size_t(i)] = char(v & 0xFF);
        v >>= 8;
      }
      if (v != 0) runtime::signal_error(status::CVTERROR);
      break;
    }
    default:
      runtime::signal_error(status::ILLLENARG);
  }
  IntrinsicFrame::check(runtime::str$copy_text(f.result_string(), int32_t(out.size()), out.data()));
  return f.finish();
}

}  // namespace tv::builtins
