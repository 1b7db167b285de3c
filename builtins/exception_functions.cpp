// Handlers of the exception look-ups over run control's status table:
// EXTYPE, EXCEPTIONTYPE, EXCEPTIONNAME$ and EXTEXT$; and GETVALUE$.
#include <string>
#include <string_view>

#include "builtins/intrinsic_frame.h"
#include "builtins/internal.h"
#include "builtins/word_search.h"
#include "interp/status_table.h"
#include "runtime/status_codes.h"

namespace tv::builtins {
namespace {

// The exception number of the last run-time error (0 when none).
int32_t last_exception() {
  int32_t exception = 0, error = 0, flags = 0;
  if (interp::status$lookup(1, &exception, &error, &flags) != 0) return 0;
  return exception;
}

// The exception number of a status mnemonic; 297 BADEXNAME when none.
int32_t exception_by_name(const IntrinsicFrame& f, int i) {
  const ArgText name = arg_text(f.string(i));
  const int32_t n = interp::status_find_by_name(std::string_view(name.p, size_t(name.n)));
  if (n == 0) runtime::signal_error(status::BADEXNAME);
  return n;
}

void store(const IntrinsicFrame& f, std::string_view text) {
  IntrinsicFrame::check(runtime::str$copy_text(f.result_string(), int32_t(text.size()), text.data()));
}

}  // namespace

// EXTYPE([name$]): the last error's exception number, or that of a mnemonic.
uint8_t* fn$extype() {
  IntrinsicFrame f;
  f.store_integer(f.has(1) ? exception_by_name(f, 1) : last_exception());
  return f.finish();
}

// EXCEPTIONTYPE(name$): the exception number of a mnemonic.
uint8_t* fn$exceptiontype() {
  IntrinsicFrame f;
  f.store_integer(exception_by_name(f, 1));
  return f.finish();
}

// EXCEPTIONNAME$(n): the mnemonic of the first row with exception number n.
uint8_t* fn$exceptionname$() {
  IntrinsicFrame f;
  const int32_t n = f.integer(1);
  std::string_view name;
  if (n != 0) {
    interp::init_status_table();
    for (int i = 0; i < interp::status_table_count; ++i) {
      if (interp::status_table[i].exception == n) {
        name = interp::status_table[i].mnemonic;
        break;
      }
    }
  }
  store(f, name);
  return f.finish();
}

// EXTEXT$([n = the last error's]): the stored message of exception number n.
uint8_t* fn$extext$() {
  IntrinsicFrame f;
  const int32_t n = f.has(1) ? f.integer(1) : last_exception();
  store(f, n == 0 ? std::string_view() : interp::status_text_by_exception(n));
  return f.finish();
}

// GETVALUE$(text$, n): GETWORD$ with its default word characters.
uint8_t* fn$getvalue$() {
  IntrinsicFrame f;
  IntrinsicFrame::check(str$get_word(f.result_string(), f.string(1), f.has(2) ? f.integer(2) : 1, nullptr));
  return f.finish();
}

}  // namespace tv::builtins
