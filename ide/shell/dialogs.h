// The message boxes and questions of TVDEV's windows: the model's notices and
// file errors (EditPrompts), yes/no questions, and "Check for Later
// Versions". Window thread only.
#pragma once

#include <wx/window.h>

#include <string>

#include "ide/editor/edit_messages.h"

namespace tv::ide::shell {

// EditPrompts shown in message boxes over `parent`.
class WindowPrompts : public EditPrompts {
 public:
  explicit WindowPrompts(wxWindow* parent) : parent_(parent) {}
  void show_message(const std::string& text) override;
  void report_file_error(std::string_view action, const std::string& path, int error) override;
  void begin_wait() override;
  void end_wait() override;

 private:
  wxWindow* parent_;
};

// A Yes/No question; true for Yes.
bool ask_yes_no(wxWindow* parent, const std::string& text);

// "Check for Later Versions" about `path`: 1 Yes, 6 Yes for all, 7 No, 2 No
// for all (also Esc and the close box).
int ask_later_version(wxWindow* parent, const std::string& path);

}  // namespace tv::ide::shell
