// Small operating-system services that SET SYSTEM, ASK SYSTEM, the status texts
// and the console use: the clipboard's text, the main window's title, items of
// the user's identity, the text of an OS error number, enabling a privilege by
// name and the console bell. The window side (clipboard and title) is reached
// through hooks; headless, the clipboard is the process's own text.
// Interpreter thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tv::runtime {

// Item codes.
inline constexpr int kItemUserName = 514;     // system_query_item: the user name
inline constexpr int kItemGroupFlags = 802;   // the user's group flags
inline constexpr int kItemPrivileges = 1024;  // privilege bits 0..3
inline constexpr int kItemWindowTitle = 796;  // system_text_item: the kept title

// The window side: the desktop clipboard and the title request (7030, then the
// frame refresh 7031). Without hooks the clipboard is a text kept in the
// process and the title is only kept.
struct WindowServiceHooks {
  void (*clipboard_put)(std::string_view text) = nullptr;
  std::string (*clipboard_get)() = nullptr;
  void (*title_changed)(std::string_view title) = nullptr;
  // The run timer's tenths of a second (the bell's clock); default: the
  // monotonic clock in tenths.
  int64_t (*run_timer_tenths)() = nullptr;
};
WindowServiceHooks& window_service_hooks();

// clipboard$put_text: puts the text on the clipboard; 0.
int clipboard$put_text(std::string_view text);
// clipboard$get_text: the clipboard's plain text up to its first NUL ("" when empty).
[[nodiscard]] std::string clipboard$get_text();

// set_window_title: keeps the title and passes it to the window; 0, or -1 when
// it is longer than 2047 characters (the old title stays).
int set_window_title(std::string_view title);

// system_text_item: item 796 the kept window title; other items as
// system_query_item, with trailing NUL, TAB, LF and blanks removed; the text
// is cut to capacity. 0, or -1 when the query fails.
int system_text_item(std::string* target, int32_t capacity, int item);

// system_query_item: 514 the user name ("UNKNOWN" when the system cannot tell);
// 802 the group flags (one 32-bit word); 1024 the privilege bits of
// capabilities 0..3 held (one 32-bit word). For 802 and 1024 a length below 4
// becomes 4 and the word is written into the first 4 bytes. 0, or -1 for
// another item.
int system_query_item(int item, char* buffer, int32_t* length);
// The group flags of item 802 on Linux: 2 (authenticated user) always, 1
// (interactive) when standard input is a terminal, 8 (network) for a remote
// login (SSH_CONNECTION set).
[[nodiscard]] uint32_t user_group_flags();

// system_message_text: the system's text for an error code, without a
// trailing line end; "Unknown system text." for a code it does not know. Cut
// to capacity. 0.
int system_message_text(int32_t code, int32_t capacity, std::string* target);

// privilege$enable_by_name: enables the privilege (capability) of that name
// (at most 4095 characters), as privilege$enable_list does.
void privilege$enable_by_name(std::string_view name);

// console_beep: rings the bell unless the last request was less than 10
// tenths of a second ago; every request moves the mark. True when it sounded
// (headless, the bell is BEL on standard output when that is a terminal).
bool console_beep();

// user_name$refresh: reads the user's name; no lasting effect.
void user_name$refresh(int init_only);

}  // namespace tv::runtime
