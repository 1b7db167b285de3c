// The engine's requests to its machine's record-file service, for a file
// opened for shared writing on a node that is not the file's master: open,
// close and the record-lock commands 2 to 7. Each request takes a buffer of the
// service memory, waits on the context's own wait queue for the answer and
// gives the buffer back; a service that is gone ends the wait with 118.
// Callers: open and close (open_close.cpp) and record locks (record_locks.cpp).
// Thread-safety: per context, like the rest of the engine.
#pragma once

#include <cstdint>

#include "kdx/context.h"
#include "kdx/recptr.h"

namespace tv::kdx {

// 1 with ctx->remote_handle set; 118 when the memory cannot be attached, no
// wait queue can be had, the service is gone or refuses; 38 when the name
// cannot be made whole (against the current folder) or the service refuses it
// as outside its data folders (with a line on standard error saying so); 2 no
// buffer; 26 the file's identity cannot be read. The service is sent the
// whole name, so a program may open a file by a relative name.
[[nodiscard]] KDX_STATUS kdx_service_open(kdxctx_def* ctx);
// Sends the close, waits, releases the wait queue: 1 or 118.
[[nodiscard]] KDX_STATUS kdx_service_close(kdxctx_def* ctx);
// Lock command cmd (2-7) on name (null for 7): 1 granted / done, 13 (for 3)
// granted after a wait at the master, as the engine's own table answers; for
// 4, 124 when another holds the record; for 5, 126 when queued; 118 otherwise.
[[nodiscard]] KDX_STATUS kdx_service_lock(kdxctx_def* ctx, int32_t cmd, const kdxrecptr_def* name);
// A master's open of a named node (shared writing) notes its node's service
// (kdxx_service_guard): ctx->service_guard, 0 when no service runs.
void kdx_service_guard_open(kdxctx_def* ctx);
// True while the open is not lost: unguarded, or the service it noted still
// holds its life mark. Once false it stays false (ctx->service_lost): the
// record locks of such an open were taken in its node's own table, which a
// new master never sees, so nothing more of it may reach the file. One load
// of shared memory, no system call.
[[nodiscard]] inline bool kdx_service_guard_ok(kdxctx_def* ctx);

// "%08X%08X%08X" of the open file's device and inode (low, high words).
[[nodiscard]] bool kdx_service_file_id(int fd, char out[64]);

[[nodiscard]] bool kdx_service_guard_check(kdxctx_def* ctx);
inline bool kdx_service_guard_ok(kdxctx_def* ctx) { return ctx->service_guard == 0 || kdx_service_guard_check(ctx); }

}  // namespace tv::kdx
