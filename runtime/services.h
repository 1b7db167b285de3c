// What the runtime needs of later subsystems, as hooks those subsystems install
// at start-up: the debug window of the channel layer, the message line of the
// console. Until a hook is installed its default writes to the standard error
// stream. Install hooks before other threads start; calls are thread-safe.
#pragma once

#include <cstdint>
#include <string_view>

namespace tv::runtime {

// The main window's debug window (channel layer): appends an already formatted
// text. Default: the standard error stream.
using DebugWindowSink = void (*)(std::string_view text);
void set_debug_window_sink(DebugWindowSink sink);
void debug_window_write(std::string_view text);

// The message line (console runtime): shows status code's message with one
// argument text. Default: "%<code> <argument>" on the standard error stream.
using MessageLineSink = void (*)(int code, std::string_view argument);
void set_message_line_sink(MessageLineSink sink);
void display_message(int code, std::string_view argument);

}  // namespace tv::runtime

namespace tv::runtime {

// REAL to text (the decimal-number layer's real_to_text): lays the REAL at value
// (16 bytes: whole part, fraction in 1e-16 units) out in at most *width_inout
// bytes at out; returns 1 with the length used in *width_inout, 0 when it does
// not fit. Default until installed: plain decimal text, no leading zero before
// the point, trailing fraction zeros dropped.
using RealToText = int (*)(int32_t* width_inout, char* out, const void* value, int digits, int flags);
void set_real_to_text(RealToText fn);
int real_to_text_hook(int32_t* width_inout, char* out, const void* value, int digits, int flags);

}  // namespace tv::runtime
