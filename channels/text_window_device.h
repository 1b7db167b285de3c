// The "textwindow://" device: an output channel whose records become lines of
// a text window on the window side. The name is "textwindow://", a title (the
// part before "?", at most 255 bytes; empty: "text window <n>" with a running
// count from 1), then optionally "?" and the options "width", "height" (in
// characters and lines; they start from the console's margin and page length),
// "max" (lines kept), "top", "left" (screen pixels, -1 centred) and the flag
// "noclose". max, top, left and noclose not given keep the previous open's
// values (at first 5000, -1, -1, off); an integer that does not parse gives -1
// (10000 for max). Without a window the open fails with 324. Callers:
// channels/text_file (create, write, close). Interpreter thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "runtime/channel_block.h"

namespace tv::channels {

// The settings of the next text-window open, as the last open left them.
struct TextWindowSettings {
  int32_t max_lines = 5000;  // -1 no limit
  int32_t top = -1;          // pixels, -1 centred
  int32_t left = -1;         // pixels, -1 centred
  int32_t noclose = 0;       // 1: no close box
};
TextWindowSettings& textwindow$settings();

// textwindow$open_channel: -1 when the name is not a text window's (more than
// 13 bytes beginning "textwindow://", any case); 324 FILEERROR when the window
// side opens no window; else 0 with the window in the channel and the channel's
// margin set to the width.
int textwindow$open_channel(runtime::ChannelBlock* b, std::string_view name);
// The title an open would give the name (the text before "?", cut at 255
// bytes; empty: "text window <n>"), advancing the count for an empty one.
std::string textwindow$title(std::string_view name);
// A record as one complete line of the window; 0 (a refused write is not an error).
int textwindow$write_record(runtime::ChannelBlock* b, const char* record, int32_t length);
// Closes the window (when its user has not closed it already).
void textwindow$close_channel(runtime::ChannelBlock* b);

}  // namespace tv::channels
