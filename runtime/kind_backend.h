// The table back ends of the channel kinds 3 (fast files), 4 (MongoDB), 12
// (record files) and 13 (ODBC): each registers its routines here when it is
// installed, and the channel layer's dispatchers (channels/channel_ops) call
// them by kind. A kind whose back end is not registered answers 270 NOTYETSUP
// on open. Kept below both the channel layer and the table back ends, so the
// back ends register without reaching into the channel layer.
// Thread safety: registered at start-up, read on the interpreter thread.
#pragma once

#include <cstdint>

#include "runtime/channel_block.h"

namespace tv::runtime {

// The routines of a table back end's channel kind (3, 4, 12 or 13). A null
// routine answers 319 NOTALLOWED.
struct KindBackend {
  int (*open)(ChannelBlock* b) = nullptr;
  int (*close)(ChannelBlock* b, bool record_flag) = nullptr;
  int (*read)(ChannelBlock* b) = nullptr;
  int (*put)(ChannelBlock* b) = nullptr;
  int (*update)(ChannelBlock* b) = nullptr;
  int (*remove)(ChannelBlock* b, const DESC_S* request) = nullptr;
  int (*free)(ChannelBlock* b) = nullptr;
  int (*rewind)(ChannelBlock* b) = nullptr;
  int (*find)(ChannelBlock* b) = nullptr;
  int (*seek)(ChannelBlock* b, int32_t record_number) = nullptr;
  int (*record_count)(ChannelBlock* b, int64_t* count) = nullptr;
  int (*prepare_statements)(ChannelBlock* b) = nullptr;
  // Fast files: reads the record with this number directly (collections).
  int (*read_by_number)(ChannelBlock* b, int32_t record_number) = nullptr;
};

// True for the kinds served by a back end (3, 4, 12, 13).
bool is_backend_kind(int kind);
// Registers the routines of kind 3, 4, 12 or 13 (null unregisters); any other
// kind ends the run (SYS$FAIL).
void set_kind_backend(int kind, const KindBackend* backend);
// The registered routines of a back-end kind; null when none is registered.
// REQUIRES: is_backend_kind(kind).
const KindBackend* kind_backend(int kind);

}  // namespace tv::runtime
