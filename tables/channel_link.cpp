// The table layer's channel link: the table the channel layer fills and the
// forwarders that call through it.
#include "tables/channel_link.h"

#include <string>

#include "runtime/sys_fail.h"

namespace tv::tables::channel_link {

namespace {

Hooks g_hooks;

[[noreturn]] void unfilled(const char* name) {
  runtime::fail_with_message(std::string("channel link: ") + name +
                             " was called before the channel layer installed it\n");
}

// The entry, or the end of the run when it was never filled.
template <class F>
F filled(F entry, const char* name) {
  if (entry == nullptr) unfilled(name);
  return entry;
}

}  // namespace

Hooks& hooks() { return g_hooks; }

int lun$open_internal(int* lun_variable, std::string_view name, std::string_view def, int kind, int mode, int lock,
                      int options, int open_value, std::string_view password) {
  return filled(g_hooks.lun$open_internal, "lun$open_internal")(lun_variable, name, def, kind, mode, lock, options,
                                                                open_value, password);
}
int lun$close(int* lun_variable, bool record_flag) {
  return filled(g_hooks.lun$close, "lun$close")(lun_variable, record_flag);
}
int lun$put(ChannelBlock* b) { return filled(g_hooks.lun$put, "lun$put")(b); }
int lun$update(int lun, const DESC_S* text) { return filled(g_hooks.lun$update, "lun$update")(lun, text); }
int lun$delete(int lun, const DESC_S* request) { return filled(g_hooks.lun$delete, "lun$delete")(lun, request); }
int lun$free(int lun, int value) { return filled(g_hooks.lun$free, "lun$free")(lun, value); }
int lun$rewind(int lun) { return filled(g_hooks.lun$rewind, "lun$rewind")(lun); }
int lun$set_key(ChannelBlock** block_out, int lun, int key_number, std::string_view key_value,
                std::string_view range_end, int match_mode, int key_request_bit) {
  return filled(g_hooks.lun$set_key, "lun$set_key")(block_out, lun, key_number, key_value, range_end, match_mode,
                                                    key_request_bit);
}
void lun$clear_key(int lun) { filled(g_hooks.lun$clear_key, "lun$clear_key")(lun); }
int lun$find(ChannelBlock* b) { return filled(g_hooks.lun$find, "lun$find")(b); }
int lun$seek_record(int lun, int32_t record_number) {
  return filled(g_hooks.lun$seek_record, "lun$seek_record")(lun, record_number);
}
int lun$prepare_statements(int lun) {
  return filled(g_hooks.lun$prepare_statements, "lun$prepare_statements")(lun);
}
int lun$read_kind(ChannelBlock* b) { return filled(runtime::channel_hooks().read_kind, "lun$read_kind")(b); }

int user_channel_lun(int n, int* lun_out) {
  return filled(g_hooks.user_channel_lun, "user_channel_lun")(n, lun_out);
}
int next_free_user_channel() { return filled(g_hooks.next_free_user_channel, "next_free_user_channel")(); }
int channel$open_user(int n, std::string_view name, const OpenRequest& request) {
  return filled(g_hooks.channel$open_user, "channel$open_user")(n, name, request);
}
int close_user_channel(int n) { return filled(g_hooks.close_user_channel, "close_user_channel")(n); }
int channel$print_text(int n, std::string_view text, int mode) {
  return filled(g_hooks.channel$print_text, "channel$print_text")(n, text, mode);
}
int channel_control(int lun, int item, ControlArgument& arg) {
  return filled(g_hooks.channel_control, "channel_control")(lun, item, arg);
}

bool kdxchan$write_counts(ChannelBlock* b, kdx::KdxWriteCounts* out) {
  return filled(g_hooks.kdxchan$write_counts, "kdxchan$write_counts")(b, out);
}
void kdxchan$offer_record(ChannelBlock* b, const kdx::KdxWriteCounts& counts, std::string_view record) {
  filled(g_hooks.kdxchan$offer_record, "kdxchan$offer_record")(b, counts, record);
}

int temp$open_fastfile(std::string* name_out, int* lun_variable, const std::string& folder,
                       std::string_view extension, int32_t record_size) {
  return filled(g_hooks.temp$open_fastfile, "temp$open_fastfile")(name_out, lun_variable, folder, extension,
                                                                  record_size);
}
int fastfile$put(ChannelBlock* b) { return filled(g_hooks.fastfile$put, "fastfile$put")(b); }
int fastfile$get_by_number(ChannelBlock* b, int32_t n) {
  return filled(g_hooks.fastfile$get_by_number, "fastfile$get_by_number")(b, n);
}
int fastfile$rewind(ChannelBlock* b) { return filled(g_hooks.fastfile$rewind, "fastfile$rewind")(b); }
void fastfile_restart_writes(ChannelBlock* b) {
  filled(g_hooks.fastfile_restart_writes, "fastfile_restart_writes")(b);
}
void screen$refresh() { filled(g_hooks.screen$refresh, "screen$refresh")(); }

}  // namespace tv::tables::channel_link
