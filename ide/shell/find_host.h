// The find commands' side in TVDEV's windows (FindHost, FindDialogFactory of
// ide/editor/find_replace.h): the Find toolbar's direction and find box, the
// search-mark list's CanRecordLocation, the message boxes and the status
// line of the main frame, and the Find and Replace dialogs. One per main
// frame. Window thread only.
#pragma once

#include "ide/editor/find_replace.h"

namespace tv::ide::shell {

class CMainFrame;

class ShellFindHost final : public FindHost, public FindDialogFactory {
 public:
  explicit ShellFindHost(CMainFrame* frame) : frame_(frame) {}

  bool search_down() const override;
  bool can_record_location(SECEdit* model, int32_t line) override;
  bool ask_yes_no(const std::string& text) override;
  void show_message(const std::string& text) override;
  void show_warning(const std::string& text) override;
  void beep() override;
  void set_status_text(const std::string& text) override;
  void debug_log(const std::string& line) override;
  void focus_find_box() override;
  void focus_editor() override;
  FindDialogFactory* dialogs() override { return this; }

  FindDialogWindow* create_find_dialog(bool find_only, FindReplaceNotify* owner, const FindDialogSeed& seed,
                                       bool modal) override;

 private:
  CMainFrame* frame_;
};

// The host of `frame`'s find commands (made at the first call).
ShellFindHost& find_host(CMainFrame* frame);

// A macro paused in define-find mode types its next keys into the toolbar's
// find box until an Enter among them, which commits the box as Enter in it
// does, and the macro goes on in its window.
void TypeMacroIntoFindBox(CMainFrame* frame);

// Enter (or F3, Shift+F3 `reverse`) in the toolbar's find box: ends the
// active controller's define-find mode, or searches for the box's text.
// The box's text and history are the frame's.
void FindFromComboBox(CMainFrame* frame, bool reverse);

}  // namespace tv::ide::shell
