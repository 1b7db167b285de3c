// Clipboard, window title, user identity, system texts and the bell (see
// system_items.h).
#include "runtime/system_items.h"

#include <cstdlib>
#include <cstring>

#include "platform/capabilities.h"
#include "platform/clock.h"
#include "platform/std_stream.h"
#include "platform/system_info.h"
#include "runtime/privileges.h"

namespace tv::runtime {

namespace {

constexpr size_t kTitleLimit = 2047;

std::string g_clipboard;     // the headless clipboard
std::string g_window_title;  // the kept window title
int64_t g_bell_mark = 999999999;

void strip_trailing(std::string* s) {
  while (!s->empty()) {
    const char c = s->back();
    if (c != '\0' && c != '\t' && c != '\n' && c != ' ') break;
    s->pop_back();
  }
}

int64_t run_tenths() {
  if (window_service_hooks().run_timer_tenths != nullptr) return window_service_hooks().run_timer_tenths();
  return static_cast<int64_t>(platform::tick_ms() / 100);
}

}  // namespace

WindowServiceHooks& window_service_hooks() {
  static WindowServiceHooks hooks;
  return hooks;
}

int clipboard$put_text(std::string_view text) {
  if (window_service_hooks().clipboard_put != nullptr) {
    window_service_hooks().clipboard_put(text);
  } else {
    g_clipboard.assign(text);
  }
  return 0;
}

std::string clipboard$get_text() {
  std::string text = window_service_hooks().clipboard_get != nullptr ? window_service_hooks().clipboard_get() : g_clipboard;
  const size_t nul = text.find('\0');
  if (nul != std::string::npos) text.resize(nul);  // the clipboard's text is a C string
  return text;
}

int set_window_title(std::string_view title) {
  if (title.size() > kTitleLimit) return -1;
  g_window_title.assign(title);
  if (window_service_hooks().title_changed != nullptr) window_service_hooks().title_changed(g_window_title);
  return 0;
}

uint32_t user_group_flags() {
  uint32_t flags = 2;  // an authenticated user
  if (platform::std_is_terminal(0)) flags |= 1;
  const char* ssh = std::getenv("SSH_CONNECTION");
  if (ssh != nullptr && ssh[0] != '\0') flags |= 8;
  return flags;
}

int system_query_item(int item, char* buffer, int32_t* length) {
  switch (item) {
    case kItemUserName: {
      std::string name;
      if (platform::user_name(&name) != 0 || name.empty()) name = "UNKNOWN";
      const size_t n = std::min(name.size(), static_cast<size_t>(*length < 0 ? 0 : *length));
      std::memcpy(buffer, name.data(), n);
      *length = static_cast<int32_t>(n);
      return 0;
    }
    case kItemGroupFlags:
    case kItemPrivileges: {
      uint32_t word = 0;
      if (item == kItemGroupFlags) {
        word = user_group_flags();
      } else {
        platform::CapabilitySets sets;
        if (platform::capabilities_read(&sets) != 0) return -1;
        word = static_cast<uint32_t>(sets.permitted & 0xF);
      }
      if (*length < 4) *length = 4;
      std::memcpy(buffer, &word, 4);
      *length = 4;
      return 0;
    }
    default:
      return -1;
  }
}

int system_text_item(std::string* target, int32_t capacity, int item) {
  if (capacity < 0) capacity = 0;
  if (item == kItemWindowTitle) {
    *target = g_window_title.substr(0, static_cast<size_t>(capacity));
    return 0;
  }
  std::string buffer(static_cast<size_t>(std::max<int32_t>(capacity, 4)), '\0');
  int32_t length = capacity;
  if (system_query_item(item, buffer.data(), &length) != 0) return -1;
  buffer.resize(static_cast<size_t>(std::min<int32_t>(length, static_cast<int32_t>(buffer.size()))));
  if (buffer.size() > static_cast<size_t>(capacity)) buffer.resize(static_cast<size_t>(capacity));
  strip_trailing(&buffer);
  *target = std::move(buffer);
  return 0;
}

int system_message_text(int32_t code, int32_t capacity, std::string* target) {
  char text[512];
  platform::error_text(code, text, sizeof text);
  std::string s(text);
  // The C library names codes it does not know "Unknown error N".
  if (s.empty() || s.compare(0, 14, "Unknown error ") == 0) s = "Unknown system text.";
  if (s.size() > 2 && static_cast<unsigned char>(s[s.size() - 1]) < ' ' && static_cast<unsigned char>(s[s.size() - 2]) < ' ')
    s.resize(s.size() - 2);
  if (capacity >= 0 && s.size() > static_cast<size_t>(capacity)) s.resize(static_cast<size_t>(capacity));
  *target = std::move(s);
  return 0;
}

void privilege$enable_by_name(std::string_view name) {
  if (name.size() > 4095) name = name.substr(0, 4095);
  privilege$enable_list(std::string(name));
}

bool console_beep() {
  const int64_t now = run_tenths();
  const bool ring = static_cast<uint64_t>(now - g_bell_mark) >= 10;
  g_bell_mark = now;
  if (ring) (void)platform::terminal_bell();
  return ring;
}

void user_name$refresh(int) {
  std::string name;
  (void)platform::user_name(&name);
}

}  // namespace tv::runtime
