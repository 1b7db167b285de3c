// What TVDEV's application side asks of the person in front of it: message
// boxes with their button sets, the later-version question of the
// changed-files check, and the sounds. The window side answers them with real
// dialogs; tests answer and record them. Window thread only.
#pragma once

#include <string>
#include <string_view>

namespace tv::ide {

// The buttons a message box offers.
enum class MessageButtons { kOk, kOkCancel, kYesNo, kYesNoCancel };
// Its icon.
enum class MessageIcon { kInformation, kWarning, kError, kQuestion };

// The codes a message box answers with.
inline constexpr int kIdOk = 1;
inline constexpr int kIdCancel = 2;
inline constexpr int kIdYes = 6;
inline constexpr int kIdNo = 7;

// The answers of the later-version question ("Check for Later Versions"):
// "Yes" 1, "Yes for all" 6, "No" 7, "No for all" 2 (also Esc).
inline constexpr int kLaterYes = 1;
inline constexpr int kLaterYesForAll = 6;
inline constexpr int kLaterNo = 7;
inline constexpr int kLaterNoForAll = 2;

// A message of the boxes: `format` with its first "%s" replaced by `text`
// and its first "%d" by `number`.
[[nodiscard]] std::string fill_message(const char* format, std::string_view text, int number = 0);

class MessageBoxes {
 public:
  virtual ~MessageBoxes() = default;
  // Shows `text`; answers the code of the button pressed (kIdCancel or kIdNo
  // when the box was closed otherwise; kIdOk for a box with OK alone).
  virtual int message_box(const std::string& text, MessageButtons buttons, MessageIcon icon) = 0;
  // The later-version question for `path`: "A later version exists for ",
  // the path, "Do you want to get that version?". Answers 1, 6, 7 or 2.
  virtual int later_version(const std::string& path) = 0;
};

// The sounds TVDEV plays ("SUCCESSSOUND", "ERRORSOUND", "BADGOLDSOUND",
// "DONESOUND"); silent where no sound device exists.
class Sounds {
 public:
  virtual ~Sounds() = default;
  virtual void play(std::string_view name) = 0;
};

// Boxes that answer OK (or Yes, "No for all") without showing anything, and
// silence: for code that runs without a window.
MessageBoxes& silent_message_boxes();
Sounds& silent_sounds();

}  // namespace tv::ide
