// Fills the table layer's channel link (tables/channel_link.h) with this
// layer's routines: record operations on a LUN, user channels, PRINT, channel
// control, the record offers of record-file channels and the spill files of
// collections. channel$install_hooks calls it, so every program and test that
// installs the channel layer gives structures their channels.
// Thread safety: start-up, interpreter thread.
#pragma once

namespace tv::channels {

void install_table_link();

}  // namespace tv::channels
