// Console attribute operations and the saved console font name.
#include "channels/console_attribute.h"

#include <mutex>

#include "channels/channel_control.h"
#include "channels/console_channel.h"
#include "runtime/channel_block.h"

namespace tv::channels {

namespace {

// LUN 0 must hold the console channel that console output goes to.
bool lun0_is_console() {
  ChannelBlock* b = runtime::LunTable[0];
  return b != nullptr && b == console$current();
}

int set_attribute(int32_t value) {
  if (!lun0_is_console()) return -1;
  ControlArgument arg;
  arg.value = value;
  return channel_control(0, 70, arg);
}

}  // namespace

int console$attr_set1() { return set_attribute(kConsoleAttrNormal); }
int console$attr_set2() { return set_attribute(kConsoleAttrHighlight); }

runtime::DESC_S& console_font_name() {
  static runtime::DESC_S name = [] {
    runtime::DESC_S d;
    runtime::descriptor_init(&d);
    return d;
  }();
  return name;
}

int console$fetch_text() {
  if (!lun0_is_console()) return -1;
  ControlArgument arg;
  if (const int st = channel_control(0, 65, arg); st != 0) return st;
  return runtime::str$copy_text(&console_font_name(), static_cast<int32_t>(arg.text.size()), arg.text.data());
}

namespace {
std::mutex g_input_font_mutex;
std::string g_input_font;  // guarded by g_input_font_mutex
}  // namespace

void console$set_input_font(const std::string& face) {
  std::lock_guard<std::mutex> hold(g_input_font_mutex);
  g_input_font = face;
}

std::string console$input_font() {
  std::lock_guard<std::mutex> hold(g_input_font_mutex);
  return g_input_font;
}

int console$select_font(const std::string& name) {
  if (name.empty() || !lun0_is_console()) return 0;
  ControlArgument arg;
  arg.text = name;
  return channel_control(0, 66, arg);
}

}  // namespace tv::channels
