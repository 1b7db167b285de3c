// The reserved kinds' stubs and the three placeholders.
#include "channels/reserved_kinds.h"

#include "runtime/sys_fail.h"

namespace tv::channels {

#define TV_DEFINE_RESERVED_STUB(op, k) \
  int stub$##op##_kind##k(ChannelBlock*) { return 1; }
TV_RESERVED_STUB_LIST(TV_DEFINE_RESERVED_STUB)
#undef TV_DEFINE_RESERVED_STUB

namespace {
using Stub = int (*)(ChannelBlock*);
#define TV_ROW(op) {stub$##op##_kind6, stub$##op##_kind7, stub$##op##_kind8, stub$##op##_kind9, stub$##op##_kind10, stub$##op##_kind11}
// Rows in the order of ReservedOp, columns kinds 6..11.
const Stub kStubs[9][6] = {TV_ROW(open), TV_ROW(put), TV_ROW(get), TV_ROW(update), TV_ROW(free),
                           TV_ROW(close), TV_ROW(rewind), TV_ROW(find), TV_ROW(delete)};
#undef TV_ROW
}  // namespace

int reserved$call(ReservedOp op, int kind, ChannelBlock* b) {
  if (kind < runtime::kKindReservedFirst || kind > runtime::kKindReservedLast)
    runtime::fail_with_message("reserved$call: not a reserved kind");
  return kStubs[static_cast<int>(op)][kind - runtime::kKindReservedFirst](b);
}

int setsys$stub_check(int) { return 1; }
int keymap$stub_lookup(int) { return 1; }
int pool$stub_first_use() { return 66560; }

}  // namespace tv::channels
