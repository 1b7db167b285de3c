// Reserved channel kinds 6..11: table back ends named in structure files that
// have no implementation. Every routine ignores its arguments and answers 1,
// which programs see as run-time error 1 (OSERRORNOTDECODED), so no channel of
// these kinds stays open. Text channels (kind 1) use the same stubs for the
// record operations they do not support. Also three placeholders of services
// without implementation used outside the channel layer. Stateless.
#pragma once

#include <cstdint>

#include "runtime/channel_block.h"

namespace tv::channels {

using runtime::ChannelBlock;

// stub$<operation>_kind<k>: one per operation and kind (see the tables below).
#define TV_RESERVED_STUB(op, k) int stub$##op##_kind##k(ChannelBlock* b);
#define TV_RESERVED_STUBS_OF(op) \
  TV_RESERVED_STUB(op, 6) TV_RESERVED_STUB(op, 7) TV_RESERVED_STUB(op, 8) TV_RESERVED_STUB(op, 9) \
  TV_RESERVED_STUB(op, 10) TV_RESERVED_STUB(op, 11)
TV_RESERVED_STUBS_OF(open)
TV_RESERVED_STUBS_OF(put)
TV_RESERVED_STUBS_OF(get)
TV_RESERVED_STUBS_OF(update)
TV_RESERVED_STUBS_OF(free)
TV_RESERVED_STUBS_OF(close)
TV_RESERVED_STUBS_OF(rewind)
TV_RESERVED_STUBS_OF(find)
TV_RESERVED_STUBS_OF(delete)
TV_RESERVED_STUB(update, 1)
TV_RESERVED_STUB(free, 1)
TV_RESERVED_STUB(rewind, 1)
TV_RESERVED_STUB(find, 1)
TV_RESERVED_STUB(delete, 1)
TV_RESERVED_STUB(seek, 1)
TV_RESERVED_STUB(seek, 8)
TV_RESERVED_STUB(seek, 10)
TV_RESERVED_STUB(prepare, 11)
TV_RESERVED_STUB(getkind10, 10)
TV_RESERVED_STUB(getchar, 1)
#undef TV_RESERVED_STUBS_OF
#undef TV_RESERVED_STUB

enum class ReservedOp { kOpen, kPut, kGet, kUpdate, kFree, kClose, kRewind, kFind, kDelete };
// The stub of operation op for kind 6..11 (answers 1).
int reserved$call(ReservedOp op, int kind, ChannelBlock* b);

// Placeholders: SET SYSTEM function code 3's number check (1: always refused),
// the key table's lookup (1), the pool's first-extent query (66,560).
int setsys$stub_check(int number);
int keymap$stub_lookup(int code);
int pool$stub_first_use();

}  // namespace tv::channels
