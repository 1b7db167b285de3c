// What the ASK, SET and console statement handlers need of later layers: the
// channel layer's channel control and console screen routines, the table
// layer's structure items, and the cross-process key/value store. The layers
// fill these tables at start-up (channels: channel_control$install; tables:
// its install function; apps/tv4gl.cpp: the store). A missing hook makes its
// statement raise 270, except where noted. Interpreter thread only.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "compiler/ask_set_operands.h"

namespace tv::interp {

// The argument of one channel-control operation: a number to set or the
// number asked, a text to set or the text asked, and the second text of the
// named-attribute operations (73 and 75: the value).
struct ControlArg {
  int32_t value = 0;
  std::string text;
  std::string extra;
  // Set instead of `extra` by a device that answers with bytes it holds (valid
  // until the channel's next operation), so a long answer is copied once, into
  // its target, rather than into `extra` first.
  std::string_view extra_view;
  bool extra_is_view = false;
};

struct ChannelServiceHooks {
  // channel$control_mapped: user channel n, operation item; 0 or a status
  // (306 bad channel, 308 not open, the operation's own).
  int (*control_mapped)(int n, int item, ControlArg& arg) = nullptr;
  // The console screen (channel 0). Without them the statements do nothing.
  void (*clear_region)(int32_t row1, int32_t col1, int32_t row2, int32_t col2, int32_t attributes) = nullptr;
  void (*box_region)(int32_t row1, int32_t col1, int32_t row2, int32_t col2, int32_t attributes) = nullptr;
  int (*set_cursor_user)(int n, int32_t row, int32_t col) = nullptr;  // 0, 306, 308
  int (*at_position)(int32_t row, int32_t col) = nullptr;              // PRINT AT, INPUT AT; 0 or a status
  void (*set_cursor)(int32_t row, int32_t col) = nullptr;
  void (*refresh)() = nullptr;            // console output to the window or standard output
  void (*flush_text_files)() = nullptr;   // write buffers of text-file channels
  std::string (*save_image)() = nullptr;
  int (*restore_image)(std::string_view image) = nullptr;
  std::string (*read_typeahead)() = nullptr;
  // DELAY without seconds: at a window, a request button "Press the ENTER key
  // to continue" and one answer read; without a window nothing.
  void (*wait_for_enter)() = nullptr;
  void (*queue_command)(std::string_view text) = nullptr;
  std::string (*region_to_text)(int32_t row1, int32_t col1, int32_t row2, int32_t col2) = nullptr;
  void (*text_to_region)(std::string_view text, int32_t row1, int32_t col1, int32_t row2, int32_t col2) = nullptr;
  void (*set_scroll_region)(int32_t top, int32_t bottom) = nullptr;
  int32_t (*console_rows)() = nullptr;
  // CLOSE #n: 306 for n outside 0..239; a channel that is not open is left
  // alone (0); else the close's status.
  int (*close_channel)(int n) = nullptr;
  int (*close_all)() = nullptr;           // CLOSE ALL: user channels 1..239
  // FRAME ON: the title, status fields and status line redrawn.
  void (*redraw_frame)() = nullptr;
  // The window's last menu selection and the key table as text (ASK WINDOW).
  std::string (*menu_selection)() = nullptr;
  std::string (*key_table_text)() = nullptr;
  // SET WINDOW: KEYMAP, MENU and the KEYSTROKE form; 0 or a status.
  int (*load_key_table)(std::string_view text) = nullptr;
  int (*define_menu)(std::string_view text) = nullptr;
  int (*define_key)(std::string_view name, std::string_view text) = nullptr;
};
ChannelServiceHooks& channel_service_hooks();

struct StructureAskHooks {
  // ASK TABLE (176): a text item into *text or a number into *number (the
  // operands' `target_type` says which); the cached slot may be written. 0
  // or a status.
  int (*ask_structure)(compiler::AskStructureOperands& ops, std::string* text, int32_t* number) = nullptr;
  // ASK TABLE, FIELD (192): the same for a field attribute.
  int (*ask_field)(compiler::AskFieldOperands& ops, std::string* text, int32_t* number) = nullptr;
  // DELAY of 3 seconds or more writes back and unlocks changed records first.
  void (*unlock_all_structures)() = nullptr;  // skipped when missing
};
StructureAskHooks& structure_ask_hooks();

struct SystemStoreHooks {
  // ASK SYSTEM, GLOBAL: the key's value (flags 1 count up, 2 count down
  // first); false when missing or the store is closed.
  bool (*global_get)(std::string_view key, std::string* out, unsigned flags) = nullptr;
  // SET SYSTEM, GLOBAL: sets the key (an empty value included, which clears
  // it); false when the store refused (full, closed). Without the hook the
  // value goes through the instance command setter, which takes no empty value.
  bool (*global_set)(std::string_view key, std::string_view value) = nullptr;
};
SystemStoreHooks& system_store_hooks();

}  // namespace tv::interp
