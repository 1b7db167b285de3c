// CVTDYN and the default dynamic type.
#include "runtime/dynamic_value.h"

#include <atomic>
#include <cstring>

#include "runtime/sys_fail.h"

namespace tv::runtime {

namespace {
std::atomic<uint8_t> g_default_dynamic_type{kDtypeString};
}

void set_default_dynamic_type(uint8_t dtype) { g_default_dynamic_type.store(dtype); }
uint8_t default_dynamic_type() { return g_default_dynamic_type.load(); }

void CVTDYN(DESC_S* d, int dtype) {
  if (dtype == kDtypeDynamic) dtype = default_dynamic_type();
  if (d->dynamic_type == dtype) return;
  if (dtype < kDtypeInteger || dtype > kDtypeString) fail_with_message("CVTDYN to an undefined type?\n");
  if (d->dynamic_type == kDtypeString) str$free(d);
  // length and text hold the number (or the text); neither may keep old bits.
  d->length = 0;
  d->text = nullptr;
  d->capacity = 0;
  d->share_link = nullptr;
  if (dtype == kDtypeString) {
    d->SID = 0;
    d->class_ = kClassDynamic;
    d->state = kStateUnset;
    d->magic = kDescMagic;
  }
  d->dynamic_type = uint8_t(dtype);
}

int32_t dynamic_integer(const DESC_S* d) {
  int32_t v;
  std::memcpy(&v, &d->length, 4);
  return v;
}

void set_dynamic_integer(DESC_S* d, int32_t value) {
  d->length = 0;
  std::memcpy(&d->length, &value, 4);
}

}  // namespace tv::runtime
