// The input screen (INPUT SCREEN, message 7034) and the input area (INPUT
// AREA, message 7083): windows laid over the console view at the cells of
// their fields, drawing the editing models of console/screen_editing and
// handing them their keys. Each ends by writing the answers into its
// request and releasing the waiting interpreter. Window thread only; one
// of each at a time.
#pragma once

#include <cstdint>

namespace tv::gui {

class CTRVMainFrame;

// 7034: shows the screen of the ScreenRequest in lparam, then replays the
// keys already waiting in the console type-ahead (7086). The interpreter
// is released when the screen ends.
uint32_t frame$input_screen(CTRVMainFrame& frame, uint64_t wparam, uint64_t lparam);
// 7083: shows the input area of the InputAreaRequest in lparam.
uint32_t frame$input_area(CTRVMainFrame& frame, uint64_t wparam, uint64_t lparam);
// 7033: the screen or area shown is cancelled (the window closes).
uint32_t frame$input_cancel(CTRVMainFrame& frame, uint64_t wparam, uint64_t lparam);
// Whether an input screen or area is up (the frame then keeps its keys).
bool input$window_up();
// 7067, the frame's blink timer: an input screen with blinking fields
// changes the colour of their stubs' frames.
void input$blink();
// The Paste command (Ctrl+V, Shift+Insert) while an input screen or area
// is up: the clipboard's text goes into it. False when none is up.
bool input$paste();

}  // namespace tv::gui
