// The control item table (channel_control), the capability text, the status
// dump, and the channel services of the ASK, SET and console statements.
#include "channels/channel_control.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <string_view>

#include "channels/cgi_device.h"
#include "channels/channel_ops.h"
#include "channels/channel_table.h"
#include "channels/console_channel.h"
#include "channels/fingerprint_device.h"
#include "channels/key_table.h"
#include "channels/mailto_device.h"
#include "channels/print_path.h"
#include "channels/sarray.h"
#include "channels/smtp_device.h"
#include "channels/tcp_device.h"
#include "channels/text_file.h"
#include "channels/udp_device.h"
#include "interp/ask_set_hooks.h"
#include "interp/command_line.h"
#include "interp/run_timer.h"
#include "interp/window_bridge.h"
#include "numeric/random.h"
#include "runtime/channel_block.h"
#include "runtime/clock_dates.h"
#include "runtime/descriptor.h"
#include "runtime/message_output.h"
#include "runtime/pass_process.h"
#include "runtime/pool.h"
#include "runtime/secret_texts.h"
#include "runtime/status_codes.h"
#include "runtime/sys_fail.h"
#include "runtime/system_items.h"
#include "runtime/window_requests.h"

namespace tv::channels {

namespace {

ControlGlobals g_globals;

bool is_console(const ChannelBlock* b) { return b->kind == runtime::kKindConsole; }

// A named attribute answered by the channel's device (item 73): data://
// channels give their data string; the other devices that have named
// attributes are not built here, so every other channel answers 319.
int ask_attribute(ChannelBlock* b, ControlArgument& arg) {
  if ((b->record_flags & runtime::kOrgCgi) && b->device_object != nullptr) return cgi$ask_attribute(b, arg.text, &arg.extra);
  if ((b->device_flags & runtime::kDevTcp) && b->device_object != nullptr)
    return tcp$ask_attribute(b, arg.text, &arg.extra, &arg.extra_view, &arg.extra_is_view);
  if ((b->device_flags & runtime::kDevUdp) && b->device_object != nullptr)
    return udp$ask_attribute(b, arg.text, &arg.extra);
  if ((b->device_flags & runtime::kDevSmtp) && b->device_object != nullptr)
    return smtp$ask_attribute(b, arg.text, &arg.extra);
  if (is_mailto(b)) return mailto$ask_attribute(b, arg.text, &arg.extra);
  if (b->device_flags2 & runtime::kDev2Fingerprint) return fingerprint$ask_attribute(b, arg.text, &arg.extra);
  if (b->device_flags2 & runtime::kDev2Data) {
    int32_t n = 0;
    char* text = nullptr;
    runtime::str$text(&b->data_text, &n, &text);
    arg.extra.assign(text ? text : "", static_cast<size_t>(n > 0 ? n : 0));
    return 0;
  }
  return status::NOTALLOWED;
}

// Item 9: the console input's default response (a copy; empty removes it).
int set_default_response(ChannelBlock* b, const std::string& text) {
  runtime::pool$free(&b->preset_text);
  b->preset_length = 0;
  if (text.empty()) return 0;
  if (const int st = runtime::pool$get(&b->preset_text, runtime::kPoolData, static_cast<int64_t>(text.size()) + 1);
      st != 0)
    return st;
  std::memcpy(b->preset_text, text.data(), text.size());
  b->preset_text[text.size()] = '\0';
  b->preset_length = static_cast<int32_t>(text.size());
  return 0;
}

// Item 80: the data:// string.
int set_data(ChannelBlock* b, const std::string& text) {
  if (text.empty()) {
    runtime::str$free(&b->data_text);
    return 0;
  }
  return runtime::str$copy_text(&b->data_text, static_cast<int32_t>(text.size()), text.data());
}

// Opens the console when it is not open yet; true when channel 0 is there.
bool console_ready() {
  int lun = 0;
  return user_channel_lun(0, &lun) == 0 && runtime::LunTable[lun] != nullptr;
}

}  // namespace

ControlGlobals& control_globals() { return g_globals; }

namespace {
// The window's font requests (interpreter to window).
constexpr uint32_t kMsgFontSetName = 7035;  // wparam the name's length, lparam its bytes
constexpr uint32_t kMsgFontGetName = 7036;  // lparam a std::string to fill
constexpr uint32_t kMsgFontSelect = 7039;   // lparam a void* to receive the current entry
}  // namespace

int channel_control(int lun, int item, ControlArgument& arg) {
  if (lun < 0 || lun > runtime::kLunMax) runtime::fail_with_message("channel_control: LUN out of range");
  ChannelBlock* b = runtime::LunTable[lun];
  if (b == nullptr) return status::FILENOTOPEN;
  ++b->control_count;
  ControlGlobals& g = g_globals;
  switch (item) {
    case 0:  // Set margin
      if (arg.value < b->zone) return status::BADSETMARGIN;
      // No line is longer than a text channel's (every column count stays far
      // from overflow); a larger margin is refused and changes nothing.
      if (arg.value > kTextMargin) return status::RECEXCEDED;
      b->margin = arg.value;
      // The screen array follows only where a window shows it: headless text
      // goes to standard output as it is, so a wide margin costs nothing there.
      if (is_console(b) && b->screen_array != nullptr && interp::run_modes().headless == 0)
        screen$set_width(arg.value);
      return 0;
    case 1:  // Set zonewidth
      if (arg.value < 1 || arg.value > b->margin) return status::BADSETZONE;
      b->zone = arg.value;
      return 0;
    case 2:  // Set current
      if (static_cast<int32_t>(arg.text.size()) != b->cursize || b->current_address == nullptr)
        return status::BADCURRENT;
      std::memcpy(b->current_address, arg.text.data(), arg.text.size());
      b->record_flags |= runtime::kOrgSeekPending;
      return 0;
    case 3:  // Set paint
      b->paint_character = arg.text.empty() ? ' ' : static_cast<uint8_t>(arg.text[0]);
      return 0;
    case 5:  // Set timeout
      if (arg.value < -1) return status::BADTMO;
      b->input_timeout = arg.value;
      return 0;
    case 6: b->attributes = arg.value; return 0;
    case 9: return set_default_response(b, arg.text);
    case 11:
    case 12:
    case 13: return 0;
    case 14: typeahead$purge(); return 0;
    case 15: arg.value = b->margin; return 0;
    case 16: arg.value = b->zone; return 0;
    case 17:
      arg.text.assign(b->current_address ? reinterpret_cast<const char*>(b->current_address) : "",
                      b->current_address ? static_cast<size_t>(b->cursize) : 0);
      return 0;
    case 18: arg.value = b->paint_character; return 0;
    case 20: arg.text.assign(b->file_name ? b->file_name : "", b->file_name ? static_cast<size_t>(b->name_length) : 0);
      return 0;
    case 21: arg.value = b->terminator; return 0;
    case 22: arg.value = b->reclen; return 0;
    case 23: g.autoexit_minutes = arg.value; return 0;
    case 24: arg.value = g.autoexit_minutes; return 0;
    case 25: g.printer_port = arg.value; return 0;
    case 26: arg.value = g.printer_port; return 0;
    case 29: arg.value = b->cursize; return 0;
    case 30: arg.value = b->kind; return 0;
    case 31: arg.value = is_console(b) ? b->console_input_handle : 0; return 0;
    case 32: arg.wide = static_cast<int64_t>(reinterpret_cast<intptr_t>(b)); return 0;
    case 33: arg.value = b->current_record; return 0;
    case 35: arg.text = channel$capability(b); return 0;
    case 36: arg.value = b->cursor_row; return 0;
    case 37: arg.value = b->col; return 0;
    case 38: b->paint_attribute = static_cast<uint8_t>(arg.value & 0xFF); return 0;
    case 39: arg.value = b->paint_attribute; return 0;
    case 40: b->ext_row = arg.value; return 0;
    case 41: b->ext_col = arg.value; return 0;
    case 42: arg.value = g.keystrokes; return 0;
    case 43: arg.value = g.responses; return 0;
    case 44: arg.value = g.errors; return 0;
    case 45: {
      // Elapsed time less the time spent in PASS commands, never below 0.
      int64_t t = runtime::elapsed_centiseconds() - runtime::pass_time_total();
      arg.value = t < 0 ? 0 : static_cast<int32_t>(t > INT32_MAX ? INT32_MAX : t);
      return 0;
    }
    case 46: g.response_time = arg.value; return 0;
    case 53: arg.value = b->screen_rows; return 0;
    case 54: arg.value = b->input_timeout; return 0;
    case 55: arg.value = g.message_line; return 0;
    case 56: g.message_line = arg.value; return 0;
    case 57: arg.value = g.indent; return 0;
    case 58: g.indent = arg.value; return 0;
    case 59: arg.value = numeric::random_last_seed(); return 0;
    case 60: numeric::random_set_seed(arg.value); return 0;
    case 61: arg.value = g.mouse; return 0;
    case 62:
      if (arg.value == 0 || arg.value == 1) g.mouse = arg.value;
      return 0;
    case 63: arg.value = g.overstrike; return 0;
    case 64: g.overstrike = arg.value; return 0;
    case 65: {
      // The console font's face name (7036); none without a window.
      arg.text.clear();
      if (interp::WindowBridge* bridge = interp::window_bridge())
        (void)bridge->send_to_window_thread(kMsgFontGetName, 0, reinterpret_cast<uint64_t>(&arg.text));
      return 0;
    }
    case 66:
      // The console font by face name (7035), then its entry for the cells
      // written next (7039); an empty name changes nothing.
      if (arg.text.empty()) return 0;
      if (interp::WindowBridge* bridge = interp::window_bridge()) {
        (void)bridge->send_to_window_thread(kMsgFontSetName, arg.text.size(),
                                            reinterpret_cast<uint64_t>(arg.text.data()));
        void* entry = nullptr;
        (void)bridge->send_to_window_thread(kMsgFontSelect, 0, reinterpret_cast<uint64_t>(&entry));
        if (entry != nullptr) {
          std::lock_guard<std::recursive_mutex> hold(screen_lock());
          current_font_entry = entry;
        }
      }
      return 0;
    case 68:
    case 72: return 0;
    case 67: arg.value = 0; return 0;
    case 69:
      if (!is_console(b)) {
        arg.value = -1;
        return 0;
      }
      arg.value = b->attribute_block ? b->attribute_block[0] : 1;
      return 0;
    case 70:
      if (!is_console(b)) return 0;
      if (b->attribute_block) b->attribute_block[0] = static_cast<uint8_t>(arg.value & 0xFF);
      return 0;
    case 71: arg.value = 0; return 0;  // no window: no caret shown
    case 73: return ask_attribute(b, arg);
    case 75:  // of the built devices udp://, mailto://, smtp:// and fingerprint:// take a set
      if ((b->device_flags & runtime::kDevUdp) && b->device_object != nullptr)
        return udp$set_attribute(b, arg.text, arg.extra);
      if (is_mailto(b)) return mailto$set_attribute(b, arg.text, arg.extra);
      if ((b->device_flags & runtime::kDevSmtp) && b->device_object != nullptr)
        return smtp$set_attribute(b, arg.text, arg.extra);
      if (b->device_flags2 & runtime::kDev2Fingerprint) return fingerprint$set_attribute(b, arg.text, arg.extra);
      return status::NOTALLOWED;
    case 77: interp::set_max_runtime(arg.value); return 0;  // the run timer enforces it
    case 78: {
      int64_t count = 0;
      const int st = lun$record_count(lun, &count);
      arg.value = static_cast<int32_t>(count);
      return st;
    }
    case 79: {
      int32_t n = 0;
      char* text = nullptr;
      runtime::str$text(&b->data_text, &n, &text);
      arg.text.assign(text ? text : "", static_cast<size_t>(n > 0 ? n : 0));
      return 0;
    }
    case 80: return set_data(b, arg.text);
    case 81:
      if (arg.text.size() > static_cast<size_t>(kQueryStringMax)) return status::STROVF;
      g.query_string = arg.text;
      return 0;
    default:
      runtime::fail_with_message("channel_control: undefined control item");
  }
}

int channel$control_mapped(int n, int item, ControlArgument& arg) {
  int lun = 0;
  if (const int st = user_channel_lun(n, &lun); st != 0) return st;
  return channel_control(lun, item, arg);
}

std::string channel$capability(const ChannelBlock* b) {
  std::string s;
  const bool relative = (b->record_flags & runtime::kOrgRelative) != 0;
  const bool text_kind = b->kind == runtime::kKindText || b->kind == runtime::kKindText2;
  if ((b->access_flags & runtime::kOptIndexed) && !(relative && text_kind)) s += "INDEXED,";
  if (relative) s += "RELATIVE,";
  if (b->io_flags & runtime::kIoInput) s += "INPUT,";
  if (b->io_flags & runtime::kIoOutput) s += "OUTPUT,";
  if (!s.empty()) s.pop_back();
  return s;
}

namespace {

std::string format(const char* f, ...) __attribute__((format(printf, 1, 2)));
std::string format(const char* f, ...) {
  char buffer[512];
  va_list args;
  va_start(args, f);
  std::vsnprintf(buffer, sizeof buffer, f, args);
  va_end(args);
  return buffer;
}

std::string channel_dump(const ChannelBlock* b) {
  std::string s = format("status: %08X %08X  name: %s\n  open id: %7d  flags : ", static_cast<uint32_t>(b->last_status),
                         static_cast<uint32_t>(b->secondary_status),
                         b->file_name ? runtime::secret$masked(b->file_name).c_str() : "NULL",
                         b->open_sequence);
  if (b->access_flags & runtime::kOptTerminalInput) s += "(t)";
  if (b->io_flags & runtime::kIoInput) s += "input ";
  if (b->access_flags & runtime::kOptTerminalOutput) s += "(t)";
  if (b->io_flags & runtime::kIoOutput) s += "output ";
  if (b->access_flags & runtime::kOptIndexed) s += format("keys=%d ", b->keys);
  if (b->record_flags & runtime::kOrgSeekPending) s += "seek ";
  if (b->access_flags & runtime::kOptLock) s += "lock ";
  if (b->record_flags & runtime::kOrgStreamDevice) s += "stream ";
  if (b->access_flags & runtime::kOptCancel) s += "cancel ";
  if (b->record_flags & runtime::kOrgRelative) s += "record ";
  if (b->access_flags & runtime::kOptUnformatted) s += "unformatted ";
  if (b->record_flags & runtime::kOrgOptimized) s += "optimized ";
  if (b->open_password != nullptr) s += "password ";
  if (b->open_data != nullptr) s += "data ";
  s += format("\n  locked : %7d  row   : %7d  col   : %7d \n", (b->state_flags & runtime::kStateRecordHeld) ? 1 : 0,
              b->cursor_row, b->col);
  s += format("  pagelen: %7d  reclen: %7d  margin: %7d  zone  : %7d\n", b->screen_rows, b->reclen, b->margin, b->zone);
  s += format("  cursize: %7d  read  : %7d  write : %7d  blocks: %7d\n", b->cursize, b->read_count, b->write_count,
              b->block_count);
  s += format("  control: %7d  rewind: %7d  update: %7d  delete: %7d\n", b->control_count, b->rewind_count,
              b->update_count, b->delete_count);
  if (b->cursize > 0 && b->current_address != nullptr) {
    s += "  Last RFA: ";
    for (int32_t i = 0; i + 4 <= b->cursize; i += 4) {
      int32_t w = 0;
      std::memcpy(&w, b->current_address + i, 4);
      s += format("%d ", w);
    }
  }
  s += "\n";
  if (b->key_value != nullptr && b->key_value_length > 0)
    s += format("  Key %d = \"%.*s\" to \"%.*s\"\n", b->key_number + 1, b->key_value_length, b->key_value,
                b->range_end ? b->range_end_length : 0, b->range_end ? b->range_end : "");
  return s;
}

}  // namespace

std::string channel$status_dump_text(int skip_lun) {
  std::string s;
  const int last = runtime::LunTable[0] ? runtime::LunTable[0]->last_status : 0;
  std::string text;
  (void)runtime::system_message_text(last, 1024, &text);
  s += "Last status: " + text + format(" (%08X)\n", static_cast<uint32_t>(last));
  bool shown[runtime::kLunSlots] = {};
  for (int i = 0; i < kUserChannels; ++i) {
    const int lun = UserChannelMap[i];
    if (lun < 0 || lun > runtime::kLunMax || runtime::LunTable[lun] == nullptr) continue;
    s += format("\nchannel: %03d ", i) + channel_dump(runtime::LunTable[lun]);
    shown[lun] = true;
  }
  for (int lun = 0; lun <= runtime::kLunMax; ++lun) {
    if (shown[lun] || lun == skip_lun || runtime::LunTable[lun] == nullptr) continue;
    s += format("\nlun: %03d ", lun) + channel_dump(runtime::LunTable[lun]);
  }
  return s;
}

int channel$status_dump(int output_lun) {
  const int lun = output_lun == 0 ? runtime::current_output_lun() : output_lun;
  return lun$print_text(lun, channel$status_dump_text(lun), 2);
}

void channel_control$install() {
  interp::ChannelServiceHooks& h = interp::channel_service_hooks();
  h.control_mapped = [](int n, int item, interp::ControlArg& arg) {
    ControlArgument a;
    a.value = arg.value;
    a.text = std::move(arg.text);
    a.extra = std::move(arg.extra);
    const int st = channel$control_mapped(n, item, a);
    arg.value = a.value;
    arg.text = std::move(a.text);
    arg.extra = std::move(a.extra);
    arg.extra_view = a.extra_view;
    arg.extra_is_view = a.extra_is_view;
    return st;
  };
  // The console opens at the first use of a channel: every screen routine
  // makes sure it is open first (a program may CLEAR before it PRINTs).
  // Without a window nothing shows the screen: a rectangle is neither
  // cleared nor painted (headless output would get the blanks as text).
  h.clear_region = [](int32_t r1, int32_t c1, int32_t r2, int32_t c2, int32_t attributes) {
    if (!console_ready()) return;
    const bool whole = r1 == -1 && c1 == -1 && r2 == -1 && c2 == -1 && attributes == -1;
    if (whole || console$has_window()) screen$clear_region(r1, c1, r2, c2, attributes);
  };
  // No window draws box borders: a boxed area is cleared like a plain one.
  h.box_region = h.clear_region;
  h.set_cursor_user = [](int n, int32_t row, int32_t col) {
    (void)console_ready();
    return screen$set_cursor_user(n, row, col);
  };
  h.at_position = [](int32_t row, int32_t col) {
    (void)console_ready();
    return screen_at_position(row, col);
  };
  h.set_cursor = [](int32_t row, int32_t col) {
    if (console_ready()) screen$set_cursor(row, col);
  };
  h.refresh = [] {
    if (console_ready()) screen$refresh();
  };
  h.flush_text_files = [] { (void)flush_text_channels(); };
  h.save_image = [] { return console_ready() ? save$screen$image() : std::string(); };
  h.restore_image = [](std::string_view image) { return console_ready() ? restore$screen$image(image) : 0; };
  h.read_typeahead = console$read_line;
  h.wait_for_enter = [] {
    // Headless, in scripts and without a window there is nobody to press Enter.
    if (!console_ready() || !console$has_window()) return;
    const interp::RunModes& m = interp::run_modes();
    if (m.script || m.scripthandler || m.headless) return;
    ChannelBlock* b = console$current();
    const int32_t width = b->margin > 0 ? b->margin : 80;
    console$notify_window(7090, 0);  // a key wait begins
    typeahead$purge();
    runtime::window$request_button("Press the ENTER key to continue", (width - 32) / 2 + 1, b->cursor_row + 1);
    // The answer: the click's (or the key's) carriage return; a break ends the wait too.
    if (!typeahead$has_line()) (void)typeahead$wait(0);
    (void)typeahead$take();
    console$notify_window(7090, 1);
    typeahead$purge();
  };
  h.queue_command = console$queue_command;
  h.region_to_text = [](int32_t r1, int32_t c1, int32_t r2, int32_t c2) {
    return console_ready() ? screen$region_to_text(r1, c1, r2, c2) : std::string();
  };
  h.text_to_region = [](std::string_view text, int32_t r1, int32_t c1, int32_t r2, int32_t c2) {
    if (console_ready() && console$has_window()) screen$text_to_region(text, r1, c1, r2, c2);
  };
  h.set_scroll_region = [](int32_t top, int32_t bottom) {
    if (console_ready()) console$set_scroll_region(top, bottom);
  };
  h.console_rows = [] {
    ChannelBlock* b = console_ready() ? console$current() : nullptr;
    return b ? b->screen_rows : int32_t{0};
  };
  h.close_channel = [](int n) {
    if (n < 0 || n > kUserChannelMax) return static_cast<int>(status::BADCHANNEL);
    if (UserChannelMap[n] < 0) return 0;  // not open: left alone
    return lun$close(&UserChannelMap[n], true);
  };
  h.close_all = channel$close_all;
  h.key_table_text = [] {
    const auto& table = channels::keys$save_table();
    return std::string(reinterpret_cast<const char*>(table.data()), table.size());
  };
  h.load_key_table = [](std::string_view text) { return channels::keys$load_table(text); };
  h.define_key = [](std::string_view name, std::string_view text) { return channels::keys$define(name, text); };
}

}  // namespace tv::channels
