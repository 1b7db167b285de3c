// The main frame's handlers of the console's requests (the console view, its
// fonts, the message and status lines, the debug window, the title), each
// named by its request number in main_frame.cpp's table.
// Thread safety: window thread only.
#pragma once

#include <cstdint>

namespace tv::gui {

class CTRVMainFrame;

// Section "fonts" of the per-user settings file into the frame's members.
void frame$load_settings(CTRVMainFrame& frame);
// The first console font at the default point size; sizes the frame to the console.
void frame$initial_font(CTRVMainFrame& frame);

uint32_t frame$foreground(CTRVMainFrame& frame, uint64_t wparam, uint64_t lparam);       // 7024
uint32_t frame$set_title(CTRVMainFrame& frame, uint64_t wparam, uint64_t lparam);        // 7030
uint32_t frame$refresh_title(CTRVMainFrame& frame, uint64_t wparam, uint64_t lparam);    // 7031
uint32_t frame$font_set_name(CTRVMainFrame& frame, uint64_t wparam, uint64_t lparam);    // 7035
uint32_t frame$font_get_name(CTRVMainFrame& frame, uint64_t wparam, uint64_t lparam);    // 7036
uint32_t frame$font_step_size(CTRVMainFrame& frame, uint64_t wparam, uint64_t lparam);   // 7037
uint32_t frame$font_point_size(CTRVMainFrame& frame, uint64_t wparam, uint64_t lparam);  // 7038
uint32_t frame$font_select(CTRVMainFrame& frame, uint64_t wparam, uint64_t lparam);      // 7039
uint32_t frame$message_line(CTRVMainFrame& frame, uint64_t wparam, uint64_t lparam);     // 7040, 7041
uint32_t frame$status_message(CTRVMainFrame& frame, uint64_t wparam, uint64_t lparam);   // 7043
uint32_t frame$debug_window(CTRVMainFrame& frame, uint64_t wparam, uint64_t lparam);     // 7044
uint32_t frame$console_reset(CTRVMainFrame& frame, uint64_t wparam, uint64_t lparam);    // 7046
uint32_t frame$erase_to_eol(CTRVMainFrame& frame, uint64_t wparam, uint64_t lparam);     // 7047
uint32_t frame$restore_size(CTRVMainFrame& frame, uint64_t wparam, uint64_t lparam);     // 7048
uint32_t frame$view_refresh(CTRVMainFrame& frame, uint64_t wparam, uint64_t lparam);     // 7049
uint32_t frame$console_updated(CTRVMainFrame& frame, uint64_t wparam, uint64_t lparam);  // 7050
uint32_t frame$console_width(CTRVMainFrame& frame, uint64_t wparam, uint64_t lparam);    // 7051
uint32_t frame$caret_to_cell(CTRVMainFrame& frame, uint64_t wparam, uint64_t lparam);    // 7052
uint32_t frame$page_geometry(CTRVMainFrame& frame, uint64_t wparam, uint64_t lparam);    // 7053
uint32_t frame$mark_console(CTRVMainFrame& frame, uint64_t wparam, uint64_t lparam);     // 7054
uint32_t frame$scroll_to_end(CTRVMainFrame& frame, uint64_t wparam, uint64_t lparam);    // 7055
uint32_t frame$scroll_region(CTRVMainFrame& frame, uint64_t wparam, uint64_t lparam);    // 7056
uint32_t frame$line_feed(CTRVMainFrame& frame, uint64_t wparam, uint64_t lparam);        // 7057
uint32_t frame$caret_query(CTRVMainFrame& frame, uint64_t wparam, uint64_t lparam);      // 7058
uint32_t frame$caret_show(CTRVMainFrame& frame, uint64_t wparam, uint64_t lparam);       // 7059
uint32_t frame$set_colour(CTRVMainFrame& frame, uint64_t wparam, uint64_t lparam);       // 7060
uint32_t frame$wait_cursor(CTRVMainFrame& frame, uint64_t wparam, uint64_t lparam);      // 7090
uint32_t frame$set_icon(CTRVMainFrame& frame, uint64_t wparam, uint64_t lparam);         // 7103
uint32_t frame$cancel_requests(CTRVMainFrame& frame, uint64_t wparam, uint64_t lparam);  // 7115
uint32_t frame$debugger_pane(CTRVMainFrame& frame, uint64_t wparam, uint64_t lparam);    // 7116

}  // namespace tv::gui
