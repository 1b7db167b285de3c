// The records that travel with the window shell's own requests; the sender
// allocates them with new, the window thread's handler deletes them.
#pragma once

#include <cstdint>
#include <string>

namespace tv::gui {

// 7040 and 7041: one message-line text. kind 0 information, else an error;
// seconds non-zero when the MESSAGE was timed; hold keeps an information
// balloon while the frame is minimised.
struct MessageLineRequest {
  int hold = 0;
  int kind = 0;
  int seconds = 0;
  std::string text;
};

// 7103: the window icon from a file. mode 0 the class icon, -1 the small,
// 1 the big one; the error word receives 0 or the system error number.
struct IconRequest {
  std::string path;
  int32_t* error = nullptr;
  int mode = 0;
};

// Sends a message-line text to the frame (interpreter thread; posted).
void post_message_line(int kind, std::string_view text, int seconds = 0, int hold = 0);

// The console's size in cells and the console font's point size (window thread).
int frame$console_rows();
int frame$console_cols();
int frame$point_size();

}  // namespace tv::gui
