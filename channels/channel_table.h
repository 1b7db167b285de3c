// The channel table: LUN slots and their blocks (runtime/channel_block.h), the
// map from user channel numbers #0..#239 to LUNs, block allocation and release,
// and start-up, which opens the console as channel #0 ("sys$output").
// Thread safety: interpreter thread only.
#pragma once

#include <cstdint>

#include "runtime/channel_block.h"

namespace tv::channels {

using runtime::ChannelBlock;

inline constexpr int kUserChannels = 240;
inline constexpr int kUserChannelMax = 239;

// UserChannelMap: the LUN of each user channel, -1 when it is not open.
extern int32_t UserChannelMap[kUserChannels];

// lun$alloc: the lowest free LUN (0..398) gets a zero-filled pool-6 block.
// Returns 0, 304 TOOMANYFILES (tables unchanged), 324 when pool 6's lock timed out.
int lun$alloc(int* lun_out);

// lun$free_block: releases the block's owned buffers, its screen array and the
// block, clears the LUN slot and sets *lun_variable to -1. Null does nothing.
void lun$free_block(int* lun_variable, ChannelBlock* block);

// lun$check_open: valid_lun, then the block's open sequence.
void lun$check_open(int32_t* open_id_out, int lun);

// The LUN of user channel n: 0 with *lun_out, 306 BADCHANNEL for n outside
// 0..239, 308 FILENOTOPEN when the channel is not open.
int user_channel_lun(int n, int* lun_out);

// The lowest user channel #0..#238 that is not open; -1 when none.
int next_free_user_channel();

// channel$init: empties the tables and opens "sys$output" on #0 as the console
// (kind 0, mode 1, locked); a failure ends the run. Installs the runtime hooks.
void channel$init();

// Installs the runtime hooks (alloc, read, default extension, safe mode, LUN
// printing) and the table layer's channel link (channels/table_link.h)
// without opening the console; channel$init calls it.
void channel$install_hooks();

// The program's start-up form: installs the hooks now and opens the console at
// the first use of a channel (after the command line has set the run modes).
void channel$install_hooks_lazy_console();

// The console opens now when the start-up form left it for its first use.
void channel$ensure_console();

// Closes every channel including the console and empties the tables (tests and
// the process end).
void channel$reset_for_tests();

}  // namespace tv::channels
