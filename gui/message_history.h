// The message history: every text the main frame put on its message line
// since start-up, each "hh:mm:ss  text", errors in red, shown in a modal
// window ("Message History") the user scrolls, selects in and copies from.
// The frame records the texts (history$add of components.h); the window
// reads them once when it opens and opens scrolled to the newest. It is at
// most half the screen wide and high; larger content scrolls. Window thread
// only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <wx/dialog.h>

#include "gui/line_list.h"

namespace tv::gui {

// One history entry: kind 0 information, else an error; the stamped text.
struct MessageHistoryEntry {
  int32_t kind;
  std::string text;
};

// The frame's history, oldest first (window thread).
const std::vector<MessageHistoryEntry>& history$entries();

class MessageHistory : public wxDialog {
 public:
  MessageHistory(wxWindow* parent, const std::vector<MessageHistoryEntry>& history);

  // The scroll requests of the window (messages 7075 to 7082): left, right,
  // down, up, top, bottom, page down, page up.
  void scroll(LineList::Scroll request) { list_->scroll(request); }
  LineList* list() const { return list_; }
  // The content's size in pixels (the widest line, the lines' heights).
  wxSize content_size() const { return content_; }

 private:
  LineList* list_ = nullptr;
  wxSize content_;
};

}  // namespace tv::gui
