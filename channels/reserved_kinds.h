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

// stub$<operation>_kind<k>: one per operation and kind. The list is kept once,
// here; the declarations below and the definitions in reserved_kinds.cpp are
// both made from it. X(operation, kind) for every stub.
#define TV_RESERVED_KINDS_6_TO_11(X, op) X(op, 6) X(op, 7) X(op, 8) X(op, 9) X(op, 10) X(op, 11)
#define TV_RESERVED_STUB_LIST(X)                                                                       \
  TV_RESERVED_KINDS_6_TO_11(X, open) TV_RESERVED_KINDS_6_TO_11(X, put) TV_RESERVED_KINDS_6_TO_11(X, get) \
  TV_RESERVED_KINDS_6_TO_11(X, update) TV_RESERVED_KINDS_6_TO_11(X, free)                               \
  TV_RESERVED_KINDS_6_TO_11(X, close) TV_RESERVED_KINDS_6_TO_11(X, rewind)                              \
  TV_RESERVED_KINDS_6_TO_11(X, find) TV_RESERVED_KINDS_6_TO_11(X, delete)                               \
  X(update, 1) X(free, 1) X(rewind, 1) X(find, 1) X(delete, 1) X(seek, 1) X(seek, 8) X(seek, 10)       \
  X(prepare, 11) X(getkind10, 10)

#define TV_DECLARE_RESERVED_STUB(op, k) int stub$##op##_kind##k(ChannelBlock* b);
TV_RESERVED_STUB_LIST(TV_DECLARE_RESERVED_STUB)
#undef TV_DECLARE_RESERVED_STUB

enum class ReservedOp { kOpen, kPut, kGet, kUpdate, kFree, kClose, kRewind, kFind, kDelete };
// The stub of operation op for kind 6..11 (answers 1).
int reserved$call(ReservedOp op, int kind, ChannelBlock* b);

// Placeholders: SET SYSTEM function code 3's number check (1: always refused),
// the key table's lookup (1), the pool's first-extent query (66,560).
int setsys$stub_check(int number);
int keymap$stub_lookup(int code);
int pool$stub_first_use();

}  // namespace tv::channels
