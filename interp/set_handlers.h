// The SET handlers: SET #channel (107), SET WINDOW (186), SET SYSTEM (188)
// and its SYMBOL, LOGICAL, GLOBAL and FILE forms (190), and SET SCROLL (189).
// Channel and console work goes through interp/ask_set_hooks.h.
// Interpreter thread only.
#pragma once

#include <cstdint>
#include <string>

namespace tv::interp {

void pcode$set();             // 107
void pcode$set_window();      // 186
void pcode$set_system();      // 188
void pcode$set_system_function();  // 190
void pcode$set_scroll();      // 189

// The four console settings that SET ERROR, EXIT, BACK and HELP ON/OFF keep
// (operations 27, 47, 49, 51): whether those keys end a console input.
struct ConsoleKeySettings {
  int32_t error = 0;
  int32_t exit = 0;
  int32_t back = 0;
  int32_t help = 0;
};
ConsoleKeySettings& console_key_settings();

// The icon file last set by SET ICON (the window shell shows it).
std::string& window$icon_file();

}  // namespace tv::interp
