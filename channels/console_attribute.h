// The console channel's output attribute (normal, highlighted) and the saved
// console font name: the small operations that the error display, LIST and
// the input screens use around their output. Interpreter thread only.
#pragma once

#include <cstdint>
#include <string>

#include "runtime/descriptor.h"

namespace tv::channels {

// Console attribute values (byte 0 of the console channel's attribute block).
inline constexpr int32_t kConsoleAttrNormal = 1;     // the palette's normal colour
inline constexpr int32_t kConsoleAttrHighlight = 2;  // the palette's highlight colour

// console$attr_set1 / console$attr_set2: the console attribute becomes normal
// (1) or highlighted (2), through control item 70 on LUN 0. The item's
// status, or -1 when LUN 0 is not the current console channel.
int console$attr_set1();
int console$attr_set2();

// console$fetch_text: asks the console for its font's face name (control
// item 65 on LUN 0) and keeps it in console_font_name() with a fresh SID (SID
// 0 when it is empty). Without a window the name is empty. 0 or the item's
// status (-1 when LUN 0 is not the current console channel).
int console$fetch_text();

// The name console$fetch_text saved, which control item 66 hands back.
runtime::DESC_S& console_font_name();

// The face of the settings' "input font" as the window has it (the console's
// face where the system lacks the named one); empty without a window. The
// window side sets it at start-up; any thread may read it.
void console$set_input_font(const std::string& face);
std::string console$input_font();

// console$select_font: channel 0's font becomes the face `name` at the
// current size (control item 66); an empty name changes nothing.
int console$select_font(const std::string& name);

}  // namespace tv::channels
