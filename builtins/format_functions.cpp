// Handlers of FORMAT$ and SPRINTF, and the PRINT USING and FORMAT hooks that
// the interpreter's PRINT takes from this library.
#include <cstring>
#include <string>
#include <vector>

#include "builtins/format_mask.h"
#include "builtins/intrinsic_frame.h"
#include "builtins/operand_values.h"
#include "builtins/printf_core.h"
#include "builtins/sprintf_engine.h"
#include "interp/print_handlers.h"
#include "numeric/real.h"
#include "runtime/status_codes.h"

namespace tv::builtins {

// FORMAT$(value, mask): the value through a one-item mask; 336 when the mask
// is invalid, has several items, or cannot show the value.
uint8_t* fn$format$() {
  IntrinsicFrame f;
  const AnyValue v = any_value(f, 1);
  std::string out;
  if (!fmask$format_value(f.string(2), v.type, v.p, out)) runtime::signal_error(status::BADFORMAT);
  store_text(f.result_string(), out.data(), out.size());
  return f.finish();
}

// SPRINTF(format, value ...): up to fifteen values of any type.
uint8_t* fn$sprintf() {
  IntrinsicFrame f;
  const ArgText format = arg_text(f.string(1));
  std::vector<SprintfValue> values;
  for (int i = 2; i <= f.count(); ++i) {
    const AnyValue a = any_value(f, i);
    SprintfValue v;
    v.type = a.type;
    if (a.type == 1) v.integer = a.integer();
    else if (a.type == 2) v.real = a.real();
    else if (a.type == 3) {
      const ArgText t = a.text();
      v.text = std::string_view(t.p, size_t(t.n));
    }
    values.push_back(v);
  }
  static std::string out;  // the output area, reused by every call
  sprintf_run(std::string_view(format.p, size_t(format.n)), values, out);
  store_text(f.result_string(), out.data(), out.size());
  return f.finish();
}

namespace {

int hook_mask_lookup(runtime::DESC_S* text, void** mask_out, int32_t* elements_out) {
  const FormatMask* m = format_mask_lookup(text);
  if (m == nullptr) return status::BADFORMAT;
  *mask_out = const_cast<FormatMask*>(m);
  *elements_out = fmask_items(m);
  return 0;
}

int hook_mask_format(void* mask, int32_t element, int dtype, const void* value, runtime::DESC_S* out) {
  const FormatMask* m = static_cast<const FormatMask*>(mask);
  for (int32_t k = 0; k < element && m != nullptr; ++k) m = m->next.get();
  if (m == nullptr) return 0;
  std::string text;
  bool ok = false;
  if (dtype == 2) {
    numeric::REAL r;
    std::memcpy(&r, value, sizeof r);
    ok = fmask$format_real(*m, r, text);
  } else if (dtype == 3) {
    const ArgText t = arg_text(static_cast<runtime::DESC_S*>(const_cast<void*>(value)));
    ok = fmask$format_text(*m, std::string_view(t.p, size_t(t.n)), text);
  }
  if (!ok) return 0;
  store_text(out, text.data(), text.size());
  return 1;
}

int hook_format_value(std::string_view format, int dtype, const void* value, std::string& out) {
  PfArg arg;
  std::string text;
  if (dtype == 1) {
    int32_t v;
    std::memcpy(&v, value, sizeof v);
    arg = PfArg::of_int(v);
  } else if (dtype == 2) {
    numeric::REAL r;
    std::memcpy(&r, value, sizeof r);
    arg = PfArg::of_double(numeric::real_to_double(r));
  } else {
    const ArgText t = arg_text(static_cast<runtime::DESC_S*>(const_cast<void*>(value)));
    text.assign(t.p, size_t(t.n));
    arg = PfArg::of_text(text.data(), text.size());
  }
  out = pf_string(format, &arg, 1);
  if (out.size() > kSprintfOutputLimit - 1) return 0;
  return int(out.size());
}

}  // namespace

void install_format_print_hooks() {
  interp::PrintHooks& hooks = interp::print_hooks();
  hooks.mask_lookup = hook_mask_lookup;
  hooks.mask_format = hook_mask_format;
  hooks.format_value = hook_format_value;
}

}  // namespace tv::builtins
