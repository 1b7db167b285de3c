// Message descriptions and the silent prompts.
#include "ide/editor/edit_messages.h"

#include <cstdio>

namespace tv::ide {

std::string_view message_description(uint32_t code) {
  switch (code) {
#define TV_EDIT_MESSAGE_TEXT(c, name, text) \
  case c: return text;
    TV_EDIT_MESSAGES(TV_EDIT_MESSAGE_TEXT)
#undef TV_EDIT_MESSAGE_TEXT
    default: return "";
  }
}

std::string IMessage::description() const { return std::string(message_description(GetTypeID())); }

std::string SECEditPaintMsg::description() const {
  char text[64];
  std::snprintf(text, sizeof text, "Invalidate Lines %d to %d", first_, last_);
  return text;
}

namespace {

class SilentPrompts final : public EditPrompts {
 public:
  void show_message(const std::string&) override {}
  void report_file_error(std::string_view, const std::string&, int) override {}
};

}  // namespace

EditPrompts& silent_prompts() {
  static SilentPrompts prompts;
  return prompts;
}

}  // namespace tv::ide
