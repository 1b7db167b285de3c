// The registry of the table back ends' channel-kind routines.
#include "runtime/kind_backend.h"

#include "runtime/sys_fail.h"

namespace tv::runtime {

namespace {
const KindBackend* g_backends[kKindMax + 1] = {};
}  // namespace

bool is_backend_kind(int kind) {
  return kind == kKindFastFile || kind == kKindMongo || kind == kKindRecordFile || kind == kKindOdbc;
}

void set_kind_backend(int kind, const KindBackend* backend) {
  if (!is_backend_kind(kind)) fail_with_message("set_kind_backend: not a back-end kind");
  g_backends[kind] = backend;
}

const KindBackend* kind_backend(int kind) { return g_backends[kind]; }

}  // namespace tv::runtime
