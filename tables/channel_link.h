// The table layer's link to the channel layer. Structures, extract lists,
// relations and clusters read and write their data through channels (record
// operations on a LUN, user channels, PRINT, channel control, the record
// offers of record-file channels, the fast files a collection spills to), but
// the channel layer comes later in the link order: it fills this table with
// its routines when it installs its hooks (channels/table_link.h, from
// channel$install_hooks), and the table layer calls them through the
// forwarders below, each named as the channel routine it reaches.
// A forwarder whose routine was never filled ends the run with a message that
// names it (SYS$FAIL): a program or test that uses structures without the
// channel layer installed is a wiring fault, found at its first call.
// Thread safety: filled at start-up, called on the interpreter thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "kdx/change_count.h"
#include "runtime/channel_block.h"
#include "runtime/channel_requests.h"

namespace tv::tables::channel_link {

using runtime::ChannelBlock;
using runtime::ControlArgument;
using runtime::DESC_S;
using runtime::OpenRequest;

// The longest record a record offer takes (offer_record).
inline constexpr uint32_t kOfferRecordMax = 256;

// The channel layer's routines; each entry's comment names the routine that
// fills it and what the table layer relies on.
struct Hooks {
  // Record operations on a LUN (channels/channel_ops.h): 0 or a run-time error number.
  // lun$open_internal: the runtime's own opens (definition files, data channels).
  int (*lun$open_internal)(int* lun_variable, std::string_view name, std::string_view def, int kind, int mode,
                           int lock, int options, int open_value, std::string_view password) = nullptr;
  // lun$close: the kind's close, then the block freed and *lun_variable set to -1.
  int (*lun$close)(int* lun_variable, bool record_flag) = nullptr;
  int (*lun$put)(ChannelBlock* b) = nullptr;
  int (*lun$update)(int lun, const DESC_S* text) = nullptr;
  int (*lun$delete)(int lun, const DESC_S* request) = nullptr;
  int (*lun$free)(int lun, int value) = nullptr;
  int (*lun$rewind)(int lun) = nullptr;
  int (*lun$set_key)(ChannelBlock** block_out, int lun, int key_number, std::string_view key_value,
                     std::string_view range_end, int match_mode, int key_request_bit) = nullptr;
  void (*lun$clear_key)(int lun) = nullptr;
  int (*lun$find)(ChannelBlock* b) = nullptr;
  int (*lun$seek_record)(int lun, int32_t record_number) = nullptr;
  int (*lun$prepare_statements)(int lun) = nullptr;

  // User channels #0..#239 (channels/channel_table.h, channel_ops.h, print_path.h).
  // user_channel_lun: 0 with *lun_out, 306 outside 0..239, 308 when not open.
  int (*user_channel_lun)(int n, int* lun_out) = nullptr;
  // next_free_user_channel: the lowest channel that is not open; -1 when none.
  int (*next_free_user_channel)() = nullptr;
  // channel$open_user: OPEN #n. 306, 305 when #n is open.
  int (*channel$open_user)(int n, std::string_view name, const OpenRequest& request) = nullptr;
  // close_user_channel: CLOSE #n of an open channel (lun$close with the
  // record flag); a channel that is not open is left alone (0).
  // REQUIRES: 0 <= n <= 239.
  int (*close_user_channel)(int n) = nullptr;
  // channel$print_text: PRINT #n with end-of-line mode 0, 1 or 2.
  int (*channel$print_text)(int n, std::string_view text, int mode) = nullptr;
  // channel_control: item on LUN lun (channels/channel_control.h).
  int (*channel_control)(int lun, int item, ControlArgument& arg) = nullptr;

  // Record-file channels (channels/kdx_channel.h): the file's write counts now,
  // false when records may not be offered; a record offered for the next read
  // at the current address (an empty record withdraws it).
  bool (*kdxchan$write_counts)(ChannelBlock* b, kdx::KdxWriteCounts* out) = nullptr;
  void (*kdxchan$offer_record)(ChannelBlock* b, const kdx::KdxWriteCounts& counts, std::string_view record) = nullptr;

  // The private temporary fast files collections spill to (channels/fast_file.h).
  // temp$open_fastfile: a new file in folder with records of record_size bytes.
  int (*temp$open_fastfile)(std::string* name_out, int* lun_variable, const std::string& folder,
                            std::string_view extension, int32_t record_size) = nullptr;
  // fastfile$put: the write buffer added as a new record.
  int (*fastfile$put)(ChannelBlock* b) = nullptr;
  // fastfile$get_by_number: record n into the read buffer.
  int (*fastfile$get_by_number)(ChannelBlock* b, int32_t n) = nullptr;
  // fastfile$rewind: the current address becomes 0.
  int (*fastfile$rewind)(ChannelBlock* b) = nullptr;
  // fastfile_restart_writes: the next add goes to record 1 again.
  void (*fastfile_restart_writes)(ChannelBlock* b) = nullptr;
  // screen$refresh: the console's screen brought up to date (before a sort).
  void (*screen$refresh)() = nullptr;
};

// The table the channel layer fills; every entry starts null.
Hooks& hooks();

// The forwarders: each calls its entry, or ends the run naming it when the
// entry is null.
int lun$open_internal(int* lun_variable, std::string_view name, std::string_view def, int kind, int mode, int lock,
                      int options, int open_value, std::string_view password);
int lun$close(int* lun_variable, bool record_flag);
int lun$put(ChannelBlock* b);
int lun$update(int lun, const DESC_S* text);
int lun$delete(int lun, const DESC_S* request);
int lun$free(int lun, int value);
int lun$rewind(int lun);
int lun$set_key(ChannelBlock** block_out, int lun, int key_number, std::string_view key_value,
                std::string_view range_end, int match_mode, int key_request_bit);
void lun$clear_key(int lun);
int lun$find(ChannelBlock* b);
int lun$seek_record(int lun, int32_t record_number);
int lun$prepare_statements(int lun);
// The kind's read (runtime::channel_hooks().read_kind, which the channel layer
// fills in the same install): fills b->record_buffer and record_length.
int lun$read_kind(ChannelBlock* b);

int user_channel_lun(int n, int* lun_out);
int next_free_user_channel();
int channel$open_user(int n, std::string_view name, const OpenRequest& request);
int close_user_channel(int n);
int channel$print_text(int n, std::string_view text, int mode);
int channel_control(int lun, int item, ControlArgument& arg);

[[nodiscard]] bool kdxchan$write_counts(ChannelBlock* b, kdx::KdxWriteCounts* out);
void kdxchan$offer_record(ChannelBlock* b, const kdx::KdxWriteCounts& counts, std::string_view record);

int temp$open_fastfile(std::string* name_out, int* lun_variable, const std::string& folder,
                       std::string_view extension, int32_t record_size);
int fastfile$put(ChannelBlock* b);
int fastfile$get_by_number(ChannelBlock* b, int32_t n);
int fastfile$rewind(ChannelBlock* b);
void fastfile_restart_writes(ChannelBlock* b);
void screen$refresh();

}  // namespace tv::tables::channel_link
