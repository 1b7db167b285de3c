// Replay of a record journal (record_journal.h): reads the journal from its
// first record in the order written and performs each operation again, one
// file context per journaled context, paced as journaled or at full speed, and
// prints statistics at the end. kdxreplay drives it.
// Thread-safety: one replay at a time per process (the state is the process's).
//
// Rules (code cites these numbers):
//  (1) Only the replacement file, or files in the journal's own folder (paths
//      resolved, links followed), are opened; a FILE_OPEN naming another file
//      ends the replay with 38 and the name is kept for the report.
//  (2) A record whose length fields do not fit the record read, or one of a
//      context whose FILE_OPEN the journal lacks, ends the replay with 84;
//      nothing past the record is read.
//  (3) The journal holds only operations that finished (adds also when refused
//      as duplicates or for their size); an operation that fails on replay
//      where it finished when journaled ends the replay with its status: the
//      replayed file no longer follows the journal.
//  (4) A record read waits for no lock of another replayed context: before
//      each read (with the UNLOCK flag: each record) the pending record locks
//      of the other contexts are set aside and afterwards taken back where
//      still free. A lock another context took meanwhile stays with it, as it
//      must have been given up when the journal was written.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "kdx/status.h"

namespace tv::kdx {

// Replay flags.
inline constexpr uint32_t KDX_REPLAY_NOWAIT = 0x1;    // no pacing
inline constexpr uint32_t KDX_REPLAY_UNLOCK = 0x2;    // others' pending locks set aside around every record
inline constexpr uint32_t KDX_REPLAY_RECCNT = 0x4;    // progress counts (the tool's)
inline constexpr uint32_t KDX_REPLAY_STATS = 0x8;     // statistics at the end
inline constexpr uint32_t KDX_REPLAY_ANALYZE = 0x10;  // only opens, closes and counted extract reads

// Opens the journal (mode 0) and reads its first record. replacement (null or
// "" for none) is opened instead of every journaled file. 1; a failure of the
// open or the first read (108 for an empty journal is a success: nothing to
// replay); 124 when a replay is already under way.
[[nodiscard]] KDX_STATUS kdx_jnl_replay_start(const char* journal, const char* replacement, uint32_t flags);
// Replays the next record. 1 with *op_status the replayed operation's status;
// 108 at the end of the journal; otherwise the error that ended the replay
// (rules (1)-(3), or the journal's read failure), *op_status the same.
[[nodiscard]] KDX_STATUS kdx_jnl_replay_next(KDX_STATUS* op_status);
// Ends the replay: every replayed file closed, the journal closed; with the
// STATS flag the statistics are printed to `out`. 1, or the first close failure.
KDX_STATUS kdx_jnl_replay_stats(std::FILE* out);
// The journaled file name that rule (1) refused ("" when none) since the start.
[[nodiscard]] std::string kdx_jnl_replay_refused_name();

}  // namespace tv::kdx
