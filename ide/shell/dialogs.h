// The dialogs behind the interfaces the models and the workbench ask
// through: the edit model's notices and file errors (EditPrompts), message
// boxes and "Check for Later Versions" (MessageBoxes), and the file dialogs
// (FileDialogs, the GTK file chooser). Tests of the libraries answer these
// interfaces themselves; these show real windows. Window thread only.
#pragma once

#include <wx/window.h>

#include <string>
#include <vector>

#include "ide/editor/edit_messages.h"
#include "ide/workbench/file_access.h"
#include "ide/workbench/prompts.h"

namespace tv::ide::shell {

// Each over the window `parent()` answers (the main frame once it exists).
class WindowDialogs : public EditPrompts, public MessageBoxes, public FileDialogs {
 public:
  void set_parent(wxWindow* parent) { parent_ = parent; }

  // EditPrompts.
  void show_message(const std::string& text) override;
  void report_file_error(std::string_view action, const std::string& path, int error) override;
  void begin_wait() override;
  void end_wait() override;
  // MessageBoxes.
  int message_box(const std::string& text, MessageButtons buttons, MessageIcon icon) override;
  // "Check for Later Versions": 1 Yes, 6 Yes for all, 7 No, 2 No for all
  // (also Esc and the close box).
  int later_version(const std::string& path) override;
  // FileDialogs.
  bool run(const FileDialogRequest& request, std::vector<std::string>* chosen, int* filter_index) override;

 private:
  wxWindow* parent_ = nullptr;
};

}  // namespace tv::ide::shell
