// The table layer's channel link, filled with the channel routines it names.
#include "channels/table_link.h"

#include "channels/channel_control.h"
#include "channels/channel_ops.h"
#include "channels/channel_table.h"
#include "channels/console_channel.h"
#include "channels/fast_file.h"
#include "channels/kdx_channel.h"
#include "channels/print_path.h"
#include "tables/channel_link.h"

namespace tv::channels {

namespace {

static_assert(kdxchan_offer_max == tables::channel_link::kOfferRecordMax,
              "the table layer sizes its record images by the record-file channel's offer limit");

int close_user_channel(int n) {
  if (UserChannelMap[n] < 0) return 0;
  return lun$close(&UserChannelMap[n], true);
}

}  // namespace

void install_table_link() {
  tables::channel_link::Hooks& link = tables::channel_link::hooks();
  link.lun$open_internal = lun$open_internal;
  link.lun$close = lun$close;
  link.lun$put = lun$put;
  link.lun$update = lun$update;
  link.lun$delete = lun$delete;
  link.lun$free = lun$free;
  link.lun$rewind = lun$rewind;
  link.lun$set_key = lun$set_key;
  link.lun$clear_key = lun$clear_key;
  link.lun$find = lun$find;
  link.lun$seek_record = lun$seek_record;
  link.lun$prepare_statements = lun$prepare_statements;
  link.user_channel_lun = user_channel_lun;
  link.next_free_user_channel = next_free_user_channel;
  link.channel$open_user = channel$open_user;
  link.close_user_channel = close_user_channel;
  link.channel$print_text = channel$print_text;
  link.channel_control = channel_control;
  link.kdxchan$write_counts = kdxchan$write_counts;
  link.kdxchan$offer_record = kdxchan$offer_record;
  link.temp$open_fastfile = temp$open_fastfile;
  link.fastfile$put = fastfile$put;
  link.fastfile$get_by_number = fastfile$get_by_number;
  link.fastfile$rewind = fastfile$rewind;
  link.fastfile_restart_writes = fastfile_restart_writes;
  link.screen$refresh = screen$refresh;
}

}  // namespace tv::channels
