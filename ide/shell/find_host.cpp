// The find commands' side in TVDEV's windows (find_host.h).
#include "ide/shell/find_host.h"

#include <wx/combobox.h>
#include <wx/utils.h>

#include <map>
#include <memory>

#include "common/debug_log.h"
#include "ide/shell/editor_view.h"
#include "ide/shell/find_dialog.h"
#include "ide/shell/frame_bars.h"
#include "ide/shell/main_frame.h"
#include "ide/shell/tvdev_host.h"
#include "ide/workbench/result_walk.h"

namespace tv::ide::shell {

ShellFindHost& find_host(CMainFrame* frame) {
  static std::map<CMainFrame*, std::unique_ptr<ShellFindHost>> hosts;
  auto& slot = hosts[frame];
  if (!slot) slot = std::make_unique<ShellFindHost>(frame);
  return *slot;
}

FindHost* ShellTVDevHost::find_host() { return &shell::find_host(frame_); }

bool ShellFindHost::search_down() const { return frame_->state().search_down; }

bool ShellFindHost::can_record_location(SECEdit* model, int32_t line) {
  return tv::ide::can_record_location(frame_->state(), model, line);
}

bool ShellFindHost::ask_yes_no(const std::string& text) {
  return frame_->boxes().message_box(text, MessageButtons::kYesNo, MessageIcon::kQuestion) == kIdYes;
}

void ShellFindHost::show_message(const std::string& text) {
  (void)frame_->boxes().message_box(text, MessageButtons::kOk, MessageIcon::kInformation);
}

void ShellFindHost::show_warning(const std::string& text) {
  (void)frame_->boxes().message_box(text, MessageButtons::kOk, MessageIcon::kWarning);
}

void ShellFindHost::beep() { wxBell(); }

void ShellFindHost::set_status_text(const std::string& text) { frame_->SetStatusText(wxString::FromUTF8(text), 0); }

void ShellFindHost::debug_log(const std::string& line) { common::debug_log_printf("%s", line.c_str()); }

void ShellFindHost::focus_find_box() {
  wxComboBox* box = frame_->bars()->find_combo();
  if (box == nullptr) return;
  box->ChangeValue("");
  box->SetFocus();
  // A macro that entered define-find mode goes on typing into the box once
  // this key's handling is over.
  CMainFrame* frame = frame_;
  frame_->CallAfter([frame] { TypeMacroIntoFindBox(frame); });
}

void TypeMacroIntoFindBox(CMainFrame* frame) {
  wxComboBox* box = frame->bars()->find_combo();
  CTVDevView* view = frame->activeController();
  if (box == nullptr || view == nullptr) return;
  TVDevController& c = view->controller();
  if (!c.define_find_mode()) return;
  bool enter = false;
  while (c.MacroPlaybackActive()) {
    std::string typed;
    if (c.TypeIntoFindCombo(&typed) == 0) {
      enter = true;
      break;
    }
    if (!typed.empty()) box->WriteText(wxString::FromUTF8(typed));
  }
  if (!enter) return;
  frame->bars()->FindFromCombo();
  c.ResumePlayback();
}

void ShellFindHost::focus_editor() {
  if (CTVDevView* view = frame_->activeController()) view->SetFocus();
}

FindDialogWindow* ShellFindHost::create_find_dialog(bool find_only, FindReplaceNotify* owner,
                                                    const FindDialogSeed& owner_seed, bool modal) {
  FindDialogSeed seed = owner_seed;
  if (wxComboBox* box = frame_->bars()->find_combo(); box != nullptr && wxWindow::FindFocus() != nullptr &&
                                                     (wxWindow::FindFocus() == box ||
                                                      wxWindow::FindFocus()->GetParent() == box)) {
    seed.focus_in_find_box = true;
    seed.box_text = box->GetValue().utf8_string();
    long from = 0, to = 0;
    box->GetSelection(&from, &to);
    if (to > from) seed.box_selected = box->GetValue().Mid(from, to - from).utf8_string();
  }
  const std::optional<std::string> initial =
      initial_find_text(seed, [this] { return ask_yes_no(kFirstLineOnlyQuestion); });
  CMainFrame* frame = frame_;
  FindDialogHooks hooks;
  hooks.set_search_down = [frame](bool down) { frame->bars()->set_search_down(down); };
  hooks.replace_from_start = [frame] { return frame->app().settings.replace_from_start; };
  hooks.remember_scope = [frame](ReplaceScope scope) {
    const char* value = replace_from_value(scope);
    const bool start = scope == ReplaceScope::kWholeFile;
    if (value == nullptr || start == frame->app().settings.replace_from_start) return;
    frame->app().settings.replace_from_start = start;
    (void)frame->app().profile.write("settings", "replace from", value);
  };
  auto* dialog = new CTVDevFindReplace(frame_, find_only, owner, shared_find_state(), initial, std::move(hooks));
  if (modal) {
    (void)dialog->DoModal();
    dialog->Destroy();
    return nullptr;
  }
  dialog->Show();
  return dialog;
}

void FindFromComboBox(CMainFrame* frame, bool reverse) {
  wxComboBox* box = frame->bars()->find_combo();
  CTVDevView* view = frame->activeController();
  if (box == nullptr || view == nullptr) return;
  TVDevController& c = view->controller();
  if (c.define_find_mode()) {
    const std::string text = c.CommitComboEntry(box->GetValue().utf8_string());
    box->ChangeValue(wxString::FromUTF8(text));
    return;
  }
  (void)c.FindFromBox(box->GetValue().utf8_string(), reverse);
  view->SetFocus();
}

}  // namespace tv::ide::shell
