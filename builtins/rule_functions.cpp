// Handlers of COMPARE, VALID and FILTER$ over the console runtime's
// spelling score and validation rules (console_services hooks).
#include "builtins/intrinsic_frame.h"
#include "builtins/internal.h"
#include "builtins/console_services.h"
#include "runtime/status_codes.h"
#include "runtime/system_results.h"

namespace tv::builtins {

ConsoleServices& console_services() {
  static ConsoleServices services;
  return services;
}

// The side-result string: one word shared with external routine calls.
std::string& validation_string() { return runtime::string_result(); }

// COMPARE(a, b): the spelling score 0..100.
uint8_t* fn$compare() {
  IntrinsicFrame f;
  if (console_services().suggest_score == nullptr) runtime::signal_error(status::NOTYETSUP);
  const ArgText a = arg_text(f.string(1)), b = arg_text(f.string(2));
  f.store_integer(console_services().suggest_score({a.p, size_t(a.n)}, {b.p, size_t(b.n)}));
  return f.finish();
}

// VALID(value, rules [, show = 0])
uint8_t* fn$valid() {
  IntrinsicFrame f;
  if (console_services().validation_check == nullptr) runtime::signal_error(status::NOTYETSUP);
  const ArgText v = arg_text(f.string(1)), r = arg_text(f.string(2));
  int32_t result = 0;
  const int st = console_services().validation_check(&result, {v.p, size_t(v.n)}, {r.p, size_t(r.n)},
                                                     f.has(3) ? f.integer(3) : 0);
  if (st != 0) runtime::signal_error(st);
  f.store_integer(result);
  return f.finish();
}

// FILTER$(s, rules)
uint8_t* fn$filter$() {
  IntrinsicFrame f;
  if (console_services().validation_check_into == nullptr) runtime::signal_error(status::NOTYETSUP);
  const ArgText v = arg_text(f.string(1)), r = arg_text(f.string(2));
  std::string out;
  const int st = console_services().validation_check_into(out, {v.p, size_t(v.n)}, {r.p, size_t(r.n)});
  if (st != 0) runtime::signal_error(st);
  store_text(f.result_string(), out.data(), out.size());
  return f.finish();
}

}  // namespace tv::builtins
