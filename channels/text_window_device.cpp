// textwindow:// channels over the text-window requests of the window side.
#include "channels/text_window_device.h"

#include <string>

#include "channels/console_channel.h"
#include "channels/device_options.h"
#include "platform/thread.h"
#include "runtime/option_table.h"
#include "runtime/status_codes.h"
#include "runtime/string_ops.h"
#include "runtime/text_window_requests.h"

namespace tv::channels {

using runtime::ChannelBlock;

namespace {

constexpr std::string_view kScheme = "textwindow://";
constexpr size_t kMaxTitle = 255;

int32_t g_untitled_count = 0;  // the running count of "text window <n>"
// The option targets of one open: width and height start from the console's
// page each time; the others are the kept settings.
int32_t g_width = 0;
int32_t g_height = 0;

runtime::OPTION_ENTRY g_options[] = {
    {"width", runtime::kOptionInteger, -1, -1, nullptr, &g_width, nullptr, 0},
    {"height", runtime::kOptionInteger, -1, -1, nullptr, &g_height, nullptr, 0},
    {"max", runtime::kOptionInteger, -1, 10000, nullptr, &textwindow$settings().max_lines, nullptr, 0},
    {"top", runtime::kOptionInteger, -1, -1, nullptr, &textwindow$settings().top, nullptr, 0},
    {"left", runtime::kOptionInteger, -1, -1, nullptr, &textwindow$settings().left, nullptr, 0},
    {"noclose", runtime::kOptionPresence, -1, 1, nullptr, &textwindow$settings().noclose, nullptr, 0},
};

}  // namespace

TextWindowSettings& textwindow$settings() {
  static TextWindowSettings settings;
  return settings;
}

std::string textwindow$title(std::string_view name) {
  std::string_view title = name.substr(kScheme.size());
  title = title.substr(0, title.find('?'));
  if (title.size() > kMaxTitle) title = title.substr(0, kMaxTitle);  // the title buffer's room
  if (!title.empty()) return std::string(title);
  return "text window " + std::to_string(++g_untitled_count);
}

int textwindow$open_channel(ChannelBlock* b, std::string_view name) {
  if (name.size() <= 12 || !runtime::text_starts_with_nocase(name, kScheme)) return -1;
  const std::string title = textwindow$title(name);
  const ChannelBlock* console = console$current();
  g_width = console != nullptr && console->margin > 0 ? console->margin : 80;
  g_height = console != nullptr && console->screen_rows > 0 ? console->screen_rows : 24;
  const int32_t console_width = g_width;
  const int32_t console_height = g_height;
  if (const size_t question = name.find('?'); question != std::string_view::npos)
    option$parse(name.substr(question + 1), g_options, static_cast<int>(std::size(g_options)), nullptr);
  // A size that did not parse (-1) or is not positive takes the console's:
  // a window of no width could neither show nor wrap anything.
  if (g_width <= 0) g_width = console_width;
  if (g_height <= 0) g_height = console_height;
  const TextWindowSettings& s = textwindow$settings();
  if (runtime::textwindow_open(&b->text_window, title, s.max_lines, g_width, g_height, s.noclose, s.top, s.left) == 0) {
    b->last_status = status::FILEERROR;
    return status::FILEERROR;
  }
  b->margin = g_width;
  b->device_flags2 |= runtime::kDev2TextWindow;
  b->io_flags |= runtime::kIoOutput;
  return 0;
}

int textwindow$write_record(ChannelBlock* b, const char* record, int32_t length) {
  void* window = runtime::text_window_handle(&b->text_window);
  (void)runtime::textwindow_write(window, std::string_view(record, static_cast<size_t>(length)), 1);
  console$mark_dirty();
  platform::thread_yield();  // lets the window side paint what arrived
  return 0;
}

void textwindow$close_channel(ChannelBlock* b) {
  void* window = runtime::text_window_handle(&b->text_window);
  runtime::set_text_window_handle(&b->text_window, nullptr);
  runtime::textwindow_close(window);
  b->device_flags2 &= static_cast<uint8_t>(~runtime::kDev2TextWindow);
}

}  // namespace tv::channels
