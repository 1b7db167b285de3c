// The message boxes and sounds of code that runs without a window.
#include "ide/workbench/prompts.h"

namespace tv::ide {

std::string fill_message(const char* format, std::string_view text, int number) {
  std::string out(format);
  const size_t s = out.find("%s");
  if (s != std::string::npos) out.replace(s, 2, text);
  const size_t d = out.find("%d");
  if (d != std::string::npos) out.replace(d, 2, std::to_string(number));
  return out;
}

namespace {

class SilentBoxes : public MessageBoxes {
 public:
  int message_box(const std::string&, MessageButtons buttons, MessageIcon) override {
    return buttons == MessageButtons::kOk || buttons == MessageButtons::kOkCancel ? kIdOk : kIdYes;
  }
  int later_version(const std::string&) override { return kLaterNoForAll; }
};

class Silence : public Sounds {
 public:
  void play(std::string_view) override {}
};

}  // namespace

MessageBoxes& silent_message_boxes() {
  static SilentBoxes boxes;
  return boxes;
}

Sounds& silent_sounds() {
  static Silence silence;
  return silence;
}

}  // namespace tv::ide
