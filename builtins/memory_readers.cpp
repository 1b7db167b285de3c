// MEM and CSTRING$: NUL-terminated texts read from the process's own memory
// through the platform's fault-free reader.
#include "builtins/intrinsic_frame.h"
#include "builtins/internal.h"
#include "builtins/side_result.h"
#include "platform/process_memory.h"
#include "runtime/status_codes.h"

namespace tv::builtins {

// MEM(address): the text at the address (sign-extended); "" when unreadable.
uint8_t* fn$mem() {
  IntrinsicFrame f;
  const uintptr_t address = uintptr_t(intptr_t(f.integer(1)));
  std::string out;
  if (platform::read_own_c_string(address, size_t(runtime::kMaxStringLength), out) != 0) out.clear();
  store_text(f.result_string(), out.data(), out.size());
  return f.finish();
}

// CSTRING$: the text at the address in the side-result word; "" for 0, 230
// when unreadable, 217 when longer than a string may be.
uint8_t* fn$cstring$() {
  IntrinsicFrame f;
  const uintptr_t address = uintptr_t(side_result());
  std::string out;
  if (address != 0) {
    const int st = platform::read_own_c_string(address, size_t(runtime::kMaxStringLength), out);
    if (st == -1) runtime::signal_error_text(status::BADCHARPTR, "CSTRING$ did not find a valid c-string");
    if (st == -2) runtime::signal_error_text(status::STROVF, "c-string too long");
  }
  store_text(f.result_string(), out.data(), out.size());
  return f.finish();
}

}  // namespace tv::builtins
