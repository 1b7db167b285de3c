// Record and bucket locks of an open file context: routing (no lock needed
// outside shared writing, the master's service for other nodes, byte-range
// locks without a shared cache, the shared lock table otherwise) and the
// context's lock bookkeeping. Callers: record operations, bucket locks, close,
// journal replay, the lock monitor, the record-file service.
// Thread-safety: per context; the lock table is process-safe (lock_table.h).
#pragma once

#include <cstdint>

#include "kdx/context.h"
#include "kdx/lock_table.h"

namespace tv::kdx {

// Each returns 7 "Successful - Lock Not Necessary" at once outside mode 1, and 1
// for a name with block 0. Statuses as in lock_table.h; a node that is not the
// master answers 118 (its requests go to the master's record-file service).
[[nodiscard]] KDX_STATUS kdx_reclock_lock(kdxctx_def* ctx, const kdxrecptr_def* name, uint16_t op);
[[nodiscard]] KDX_STATUS kdx_reclock_try_lock(kdxctx_def* ctx, const kdxrecptr_def* name, uint16_t op);
[[nodiscard]] KDX_STATUS kdx_reclock_request(kdxctx_def* ctx, const kdxrecptr_def* name, uint16_t op);
[[nodiscard]] KDX_STATUS kdx_reclock_unlock(kdxctx_def* ctx, const kdxrecptr_def* name);
[[nodiscard]] KDX_STATUS kdx_reclock_release_all(kdxctx_def* ctx);
[[nodiscard]] KDX_STATUS kdx_reclock_find(kdxctx_def* ctx, const kdxrecptr_def* name, uint64_t* head);
[[nodiscard]] KDX_STATUS kdx_reclock_query(kdxctx_def* ctx, const kdxrecptr_def* name, uint8_t head_copy[128],
                                           uint8_t entry_copy[127]);
// 0 in mode 1, else 7.
[[nodiscard]] KDX_STATUS kdx_reclock_shared_write_test(const kdxctx_def* ctx);
// Unlocks the name in the pending-lock slot and clears the slot; returns 0.
KDX_STATUS kdx_reclock_release_pending(kdxctx_def* ctx);
[[nodiscard]] KDX_STATUS kdx_reclock_lock_bucket(kdxctx_def* ctx, uint32_t block, uint16_t op);
[[nodiscard]] KDX_STATUS kdx_reclock_unlock_bucket(kdxctx_def* ctx, uint32_t block);

}  // namespace tv::kdx
