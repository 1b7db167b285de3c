// The language controllers' application side in TVDEV's windows
// (tvdev_host.h).
#include "ide/shell/tvdev_host.h"

#include <wx/button.h>
#include <wx/dialog.h>
#include <wx/msgdlg.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/utils.h>

#include <chrono>
#include <cstdio>
#include <memory>

#include "common/debug_log.h"
#include "ide/shell/child_frame.h"
#include "ide/shell/editor_view.h"
#include "ide/shell/frame_bars.h"
#include "ide/shell/frame_documents.h"
#include "ide/shell/frame_projects.h"
#include "ide/shell/key_map_dialogs.h"
#include "ide/shell/main_frame.h"
#include "ide/shell/virtual_keys.h"
#include "ide/workbench/frame_commands.h"
#include "ide/workbench/key_map_file.h"

namespace tv::ide::shell {

namespace {

// The standard range message of a number field.
std::string range_message(int32_t low, int32_t high) {
  char text[96];
  std::snprintf(text, sizeof text, "Please enter an integer between %d and %d.", low, high);
  return text;
}

}  // namespace

std::optional<int32_t> AskNumber(wxWindow* parent, const std::string& title, const std::string& prompt,
                                 int32_t initial, int32_t low, int32_t high) {
  wxDialog dialog(parent, wxID_ANY, wxString::FromUTF8(title));
  auto* sizer = new wxBoxSizer(wxVERTICAL);
  sizer->Add(new wxStaticText(&dialog, wxID_ANY, wxString::FromUTF8(prompt)), 0, wxALL, 8);
  auto* field = new wxTextCtrl(&dialog, wxID_ANY, wxString::Format("%d", initial));
  sizer->Add(field, 0, wxLEFT | wxRIGHT | wxEXPAND, 8);
  sizer->Add(dialog.CreateButtonSizer(wxOK | wxCANCEL), 0, wxALL | wxEXPAND, 8);
  dialog.SetSizerAndFit(sizer);
  field->SetFocus();
  field->SelectAll();
  std::optional<int32_t> answer;
  dialog.Bind(wxEVT_BUTTON, [&](wxCommandEvent& event) {
    if (event.GetId() != wxID_OK) {
      event.Skip();
      return;
    }
    long value = 0;
    if (!field->GetValue().Trim().Trim(false).ToLong(&value) || value < low || value > high) {
      wxMessageBox(wxString::FromUTF8(range_message(low, high)), dialog.GetTitle(), wxOK | wxICON_EXCLAMATION,
                   &dialog);
      field->SetFocus();
      field->SelectAll();
      return;   // the dialog stays open
    }
    answer = static_cast<int32_t>(value);
    dialog.EndModal(wxID_OK);
  });
  if (dialog.ShowModal() != wxID_OK) return std::nullopt;
  return answer;
}

const KeyMap& ShellTVDevHost::key_map() const { return frame_->app().key_map; }

void ShellTVDevHost::set_gold(bool on) { gold_ = on; }

TVDevControllerSettings ShellTVDevHost::settings() const {
  const IdeSettings& s = frame_->app().settings;
  return {s.shift_insert, s.disable_keypad_editing};
}

const std::string* ShellTVDevHost::find_macro(std::string_view name) const {
  const MacroMap& macros = frame_->app().macros;
  const auto it = macros.find(std::string(name));
  return it == macros.end() ? nullptr : &it->second;
}

void ShellTVDevHost::store_macro(const std::string& name, const std::string& keys) {
  AppState& app = frame_->app();
  app.macros[name] = keys;
  if (const int error = SaveMacros(app.profile.path(), app.macros); error != 0)
    common::debug_log_printf("Unable to save the macros in %s (error %d)", app.profile.path().c_str(), error);
}

namespace {

int64_t steady_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

void ShellTVDevHost::note_key_press() { autosave_.note_key_press(steady_ms()); }

void ShellTVDevHost::check_autosave() {
  if (autosave_.due(steady_ms(), frame_->app().settings.autosave, frame_->state().autosave_armed))
    frame_->documents().SaveAll();
}

void ShellTVDevHost::play_sound(std::string_view name) { frame_->sounds().play(name); }

std::optional<int32_t> ShellTVDevHost::ask_number(const std::string& title, const std::string& prompt,
                                                  int32_t initial, int32_t low, int32_t high) {
  return AskNumber(frame_, title, prompt, initial, low, high);
}

std::optional<SortTextChoice> ShellTVDevHost::ask_sort_text(int32_t start_column) {
  return AskSortText(frame_, start_column);
}

void ShellTVDevHost::macro_aborted() {
  if (frame_->bars() != nullptr) frame_->bars()->StartTimers();
}

bool ShellTVDevHost::run_gold_alt_command(int32_t id) {
  int32_t command = 0;
  switch (id) {
    case 1016: command = cmd::kCommandPrompt; break;
    case 1034: command = cmd::kSaveAndExit; break;
    case 1161:
      // Only a document's window saves; an output pane has nothing to save.
      if (frame_->activeController() == nullptr || !frame_->state().active_pane.empty()) return true;
      command = cmd::kSave;
      break;
    case 1162: command = cmd::kScratchpad; break;
    case 32845: case 32850: case 32868: case 57600: case 57601: command = id; break;
    default: return false;
  }
  wxCommandEvent run(wxEVT_MENU, command);
  run.SetEventObject(frame_);
  frame_->ProcessWindowEvent(run);
  return true;
}

KeyModifiers ShellTVDevHost::modifiers_held() const {
  KeyModifiers held;
  held.shift = wxGetKeyState(WXK_SHIFT);
  held.control = wxGetKeyState(WXK_CONTROL);
  held.alt = wxGetKeyState(WXK_ALT);
  return held;
}

std::string ShellTVDevHost::translate_key(int32_t key, bool extended, const KeyboardState& state) {
  return translate_virtual_key(key, extended, state);
}

bool ShellTVDevHost::key_of_character(std::string_view utf8, int32_t* key, KeyModifiers* mods) {
  bool shift = false;
  if (!virtual_key_of_character(utf8, key, &shift)) return false;
  *mods = KeyModifiers{};
  mods->shift = shift;
  return true;
}

void BindControllerCommands(CMainFrame* frame) {
  frame->Bind(
      wxEVT_MENU,
      [frame](wxCommandEvent&) {
        if (CTVDevView* view = frame->activeController()) view->controller().OnInterruptMacro();
      },
      cmd::kInterruptMacro);
  frame->Bind(
      wxEVT_UPDATE_UI,
      [frame](wxUpdateUIEvent& event) {
        const CTVDevView* view = frame->activeController();
        event.Enable(tvdev_host(frame).repeat_is_running() ||
                     (view != nullptr && const_cast<CTVDevView*>(view)->controller().playing()));
      },
      cmd::kInterruptMacro);
  frame->Bind(wxEVT_MENU, [frame](wxCommandEvent&) { ShowKeyMappingsDialog(frame); }, cmd::kKeyMappings);
}

bool FramePreTranslateKey(CMainFrame* frame, const wxKeyEvent& event) {
  // A source window runs its keys through its own controller; an output
  // pane, a plain editor, gets GOLD and the GOLD+Alt commands here.
  for (wxWindow* w = wxWindow::FindFocus(); w != nullptr; w = w->GetParent())
    if (auto* view = dynamic_cast<CTVDevView*>(w); view != nullptr && view->controller().source_window()) return false;
  const VirtualKey v = virtual_key_of(event.GetKeyCode(), event.GetRawKeyFlags());
  if (v.key == 0 || v.key == vk::kShift || v.key == vk::kControl || v.key == vk::kMenu || v.key == vk::kNumLock)
    return false;
  ShellTVDevHost& host = tvdev_host(frame);
  const uint32_t key_data = v.extended ? kExtendedKeyBit : 0;
  if (IsGoldKey(host.key_map(), v.key, key_data, host.gold())) {
    host.set_gold(!host.gold());
    return true;
  }
  if (!host.gold()) return false;
  bool ran = false;
  if (event.AltDown()) {
    const int32_t id = FindGoldAltCommand(host.key_map(), v.key, key_data,
                                          {true, true, event.ControlDown(), event.ShiftDown()});
    host.set_gold(false);
    ran = id != 0 && host.run_gold_alt_command(id);
  }
  host.set_gold(false);
  return ran;
}

ShellTVDevHost& tvdev_host(CMainFrame* frame) {
  static std::unique_ptr<ShellTVDevHost> host;
  if (!host) host = std::make_unique<ShellTVDevHost>(frame);
  return *host;
}

}  // namespace tv::ide::shell
