// The LUN slots, the user channel map, block allocation and release, start-up.
#include "channels/channel_table.h"
#include "channels/fast_file.h"
#include "channels/kdx_channel.h"

#include <cstring>

#include "builtins/program_state.h"
#include "channels/cgi_device.h"
#include "channels/channel_ops.h"
#include "channels/console_channel.h"
#include "channels/dde_client.h"
#include "channels/print_path.h"
#include "channels/sarray.h"
#include "channels/table_link.h"
#include "channels/text_file.h"
#include "interp/print_handlers.h"
#include "interp/status_table.h"
#include "runtime/channel_open.h"
#include "runtime/filespec.h"
#include "runtime/message_output.h"
#include "runtime/pool.h"
#include "runtime/status_codes.h"
#include "runtime/symbols.h"
#include "runtime/sys_fail.h"

namespace tv::channels {

using runtime::LunTable;

int32_t UserChannelMap[kUserChannels];

namespace {
bool g_map_ready = false;
bool g_initialising = false;  // channel$init is running (its own lookups must not start it again)
bool g_lazy_console = false;  // open the console at the first use of a channel

void ensure_map() {
  if (g_map_ready) return;
  for (int32_t& e : UserChannelMap) e = -1;
  g_map_ready = true;
}

template <class T>
void free_slot(T** p) {
  if (*p != nullptr) runtime::pool$free(p);
  *p = nullptr;
}

// The console opens at the first use of a channel once start-up has set the
// run modes (channel$install_hooks with a lazy console).
void ensure_console() {
  if (g_lazy_console && !g_initialising && LunTable[0] == nullptr) channel$init();
}

int hook_print_text(int lun, const runtime::DESC_S* text, int mode) {
  ensure_console();
  return lun$print_text(lun, text, mode);
}
int hook_tab(int lun, int column) {
  ensure_console();
  return lun$tab(lun, column);
}
int hook_zero_lun() {
  ensure_console();
  ensure_map();
  return UserChannelMap[0];
}
int hook_set_console_attributes(int32_t bits) {
  ensure_console();
  runtime::valid_lun(0)->attributes = bits;
  return 0;
}
void hook_erase_to_margin() {
  ensure_console();
  ChannelBlock* b = runtime::valid_lun(0);
  screen$erase_to_eol(b->cursor_row, b->col);
}
int32_t hook_script_channel() { return output_state().cgi_channel; }
}  // namespace

int lun$alloc(int* lun_out) {
  // LUN 0 is the console's: an internal open (a structure's data channel)
  // before the first PRINT must not take it.
  ensure_console();
  for (int lun = 0; lun <= runtime::kLunMax; ++lun) {
    if (LunTable[lun] != nullptr) continue;
    ChannelBlock* block = nullptr;
    int st = runtime::pool$get(&block, runtime::kPoolData, sizeof(ChannelBlock));
    if (st != 0) return st;
    std::memset(static_cast<void*>(block), 0, sizeof(ChannelBlock));
    runtime::descriptor_init(&block->data_text);
    block->partial_key_length = 9999;
    LunTable[lun] = block;
    *lun_out = lun;
    return 0;
  }
  return tv::status::TOOMANYFILES;
}

void lun$free_block(int* lun_variable, ChannelBlock* b) {
  if (b == nullptr) return;
  free_slot(&b->key_table);
  free_slot(&b->file_name);
  free_slot(&b->open_data);
  free_slot(&b->open_text3);
  free_slot(&b->open_text4);
  free_slot(&b->kind_block);
  free_slot(&b->fast_record);
  // The read buffer is always the caller's (lun$read lends it), never owned here.
  b->record_buffer = nullptr;
  if (b->io_flags & runtime::kIoStreamOutput) free_slot(&b->write_buffer);
  free_slot(&b->current_address);
  free_slot(&b->key_value);
  free_slot(&b->range_end);
  free_slot(&b->preset_text);
  free_slot(&b->line_buffer);
  free_slot(&b->open_password);
  free_slot(&b->open_text5);
  free_slot(&b->attribute_block);
  runtime::str$free(&b->data_text);
  if (b->screen_array != nullptr) {
    channels::destroy$sarray(static_cast<channels::sarray*>(b->screen_array));
    b->screen_array = nullptr;
  }
  for (int lun = 0; lun < runtime::kLunSlots; ++lun)
    if (LunTable[lun] == b) LunTable[lun] = nullptr;
  runtime::pool$free(&b);
  if (lun_variable != nullptr) *lun_variable = -1;
}

void lun$check_open(int32_t* open_id_out, int lun) { *open_id_out = runtime::valid_lun(lun)->open_sequence; }

int user_channel_lun(int n, int* lun_out) {
  ensure_console();
  ensure_map();
  if (n < 0 || n > kUserChannelMax) return tv::status::BADCHANNEL;
  if (UserChannelMap[n] < 0) return tv::status::FILENOTOPEN;
  *lun_out = UserChannelMap[n];
  return 0;
}

int next_free_user_channel() {
  // The console holds channel 0 from the start, though it is set up on first
  // use: set it up now so OPEN FILE never picks 0 in a fresh program.
  ensure_console();
  ensure_map();
  for (int n = 0; n < kUserChannelMax; ++n)
    if (UserChannelMap[n] == -1) return n;
  return -1;
}

void channel$install_hooks() {
  runtime::ChannelHooks hooks;
  hooks.alloc = lun$alloc;
  hooks.read_kind = lun$read_kind;
  hooks.default_extension = file$default_extension;
  runtime::set_channel_hooks(hooks);
  runtime::symbol_source_hooks().dde_lookup = dde$request;
  runtime::symbol_source_hooks().dde_set = dde$set;
  // _CHANNEL: channel 0 is the console, open from the first use of a channel.
  builtins::program_state_services().free_user_channel = [] {
    ensure_console();
    return next_free_user_channel();
  };
  runtime::ChannelOutputHooks out;
  out.print_text = hook_print_text;
  out.tab = hook_tab;
  out.user_channel_zero_lun = hook_zero_lun;
  runtime::set_channel_output_hooks(out);
  runtime::set_os_error_mapper(interp::map$os_error);
  kdxchan$install();
  fastfile_install();
  install_table_link();
  interp::PrintHooks& print = interp::print_hooks();
  print.print_text = [](int32_t n, const runtime::DESC_S* text, int mode) { return channel$print_text(n, text, mode); };
  print.parse_attributes = screen$parse_attributes;
  print.set_console_attributes = hook_set_console_attributes;
  print.erase_to_margin = hook_erase_to_margin;
  print.script_channel = hook_script_channel;
  print.tab = [](int32_t n, int32_t column) {
    int lun = -1;
    if (int st = user_channel_lun(n, &lun); st != 0) return st;
    return lun$tab(lun, column);
  };
}

void channel$install_hooks_lazy_console() {
  channel$install_hooks();
  g_lazy_console = true;
  // A CGI run's request is read when the console opens; web-request symbols
  // looked up before any output open it first.
  runtime::symbol_source_hooks().request_ready = ensure_console;
  // "cgi:" and "env:" names read the open handler channel's request.
  cgi$install_symbol_hooks();
}

void channel$ensure_console() { ensure_console(); }

void channel$init() {
  g_initialising = true;
  for (auto& slot : LunTable) slot = nullptr;
  g_map_ready = false;
  ensure_map();
  channel$install_hooks();
  OpenRequest request;
  request.mode = 1;
  request.lock = 1;
  if (channel$open_user(0, "sys$output", request) != 0) runtime::fail_with_message("channel$init: cannot open the console");
  console$reset_window_state();
  g_initialising = false;
}

void channel$reset_for_tests() {
  ensure_map();
  for (int lun = 0; lun < runtime::kLunSlots; ++lun) {
    ChannelBlock* b = LunTable[lun];
    if (b == nullptr) continue;
    if (b->kind != runtime::kKindConsole) {
      int variable = lun;
      (void)lun$close(&variable, false);
    } else {
      int variable = lun;
      lun$free_block(&variable, b);
    }
  }
  for (int32_t& e : UserChannelMap) e = -1;
  console$forget_current();
  g_lazy_console = false;
}

}  // namespace tv::channels
