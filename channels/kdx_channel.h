// The record-file channel kind (kind 12): one open record file of the engine per
// channel. The dispatchers of channel_ops own the block, check access and keep
// the statistics; each routine here makes one engine call (FREE up to three),
// leaves its results in the block and turns the engine status into a run-time
// error number (0 for success). The kind has no seek by record number.
// Callers: channel_ops through the KindBackend registered by kdxchan$install.
// Thread-safety: interpreter thread only (one engine context per channel).
#pragma once

#include <cstdint>
#include <string_view>

#include "kdx/change_count.h"
#include "runtime/channel_block.h"

namespace tv::channels {

using runtime::ChannelBlock;

// Opens the file named by the channel: 314 for a name of 1024 characters or
// more; otherwise the mapped engine status. Mode 0 with the lock option, 1 when
// the channel may write, else 2; 0x80 added unless debug mode is on.
int kdxchan$open(ChannelBlock* b);
// Adds the write buffer's record; its pointer becomes the current address.
int kdxchan$put(ChannelBlock* b);
// The next record of the extract (or, with seek pending, the record at the
// current address) into the read buffer. 245 at the end or with no extract.
int kdxchan$get(ChannelBlock* b);
// Starts extract 1 on the key number between the key value and the range end;
// 324 without an engine call on a file without keys.
int kdxchan$find(ChannelBlock* b);
// Rewrites / deletes the record at the current address.
int kdxchan$update(ChannelBlock* b);
int kdxchan$delete(ChannelBlock* b);
// FREE: flush first when the free value has 0x4000 and the channel may write,
// then release every record lock of the file. Always 0.
int kdxchan$unlock(ChannelBlock* b);
// An extract over all records in storage order; the current address cleared.
int kdxchan$rewind(ChannelBlock* b);
// Closes the file (a failed open's missing context: nothing). Always 0.
int kdxchan$close(ChannelBlock* b);
// The prologue's record count (unsigned 32-bit). Always succeeds.
uint32_t kdxchan$record_count(ChannelBlock* b);
// The longest record kdxchan$offer_record takes.
inline constexpr uint32_t kdxchan_offer_max = 256;
// The file's write counts now (kdx/change_count.h rule (4)), when records may
// be offered: a record-file channel whose reads take no record lock, over a
// file with a shared cache. False otherwise.
[[nodiscard]] bool kdxchan$write_counts(ChannelBlock* b, kdx::KdxWriteCounts* out);
// Offers `record` (at most kdxchan_offer_max bytes, read at the current address
// after the write counts `counts` were taken) for the next read: a read at the
// current address (seek pending) is answered with it, as the engine would
// answer, while the file's write counts still equal `counts` (no process has
// written the file since). The next read of any kind uses the offer or drops
// it; an empty record withdraws it. Other channel kinds: nothing.
void kdxchan$offer_record(ChannelBlock* b, const kdx::KdxWriteCounts& counts, std::string_view record);

// The run-time's debug switch as this kind reads it at open (CRC checks while
// the definitions load when on).
void kdxchan$set_debug_mode(bool on);
// Registers the kind's routines with the channel dispatchers (once, at start-up).
void kdxchan$install();

}  // namespace tv::channels
