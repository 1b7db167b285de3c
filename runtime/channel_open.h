// Opening and reading channels: lun$open takes a free LUN and fills its block
// from the open-mode table and the open's parameters; lun$read reads the next
// record or line of any channel into a caller's descriptor. The kinds' own open
// and read routines are the channel layer's (reached through channel_hooks()).
// Thread safety: interpreter thread only.
#pragma once

#include <atomic>
#include <cstdint>

#include "runtime/channel_block.h"

namespace tv::runtime {

// Set when a read ends with output waiting in a channel's write buffer; the run
// loop flushes channels and clears it.
extern std::atomic<int32_t> output_flush_pending;

// The texts given at open; null pointers are empty texts.
struct OpenTexts {
  const DESC_S* data = nullptr;      // request body
  const DESC_S* password = nullptr;  // table password or URL credentials
  const DESC_S* text3 = nullptr;     // request headers
  const DESC_S* text4 = nullptr;     // request verb (cut to 20 bytes)
  const DESC_S* text5 = nullptr;     // referrer
};

// lun$open: allocates a LUN (*lun_record receives it) and fills its block: kind,
// mode and flag bytes, lock and option bits, the safe-mode check, the default
// name, the name ("@" names resolved, logical prefix expanded, default extension
// added for every kind but 13), copies of the open texts, the open sequence and
// the 13-byte attribute block. Mode outside 0..11 ends in SYS$FAIL.
// Returns 0 or 304, 314, 319, 324, a pool status. A failed open leaves the slot
// taken (and *block_out set when the block exists); the caller closes it.
int lun$open(ChannelBlock** block_out, int* lun_record, const DESC_S* spec, const DESC_S* def, int kind,
             int mode, int lock, int open_flags, int open_value, const OpenTexts& texts);

// lun$read: the next record of the channel into target (its text is the buffer,
// its length the room). 367 is raised for a bad LUN; 322 when the channel does not
// allow input; else the kind's answer (0, 245 end of data, or an error). On
// success the target shows the record with a fresh SID. *length_out is written
// in every case after the checks.
int lun$read(int32_t* length_out, int lun, DESC_S* target);

// The process-wide open counter (the last open's sequence number).
int32_t open_sequence_counter();

}  // namespace tv::runtime
