// The frame's menu bar, accelerator table and command routing: the update-UI
// rule, the commands routed to the active editor, and the frame's own
// commands.
#include <wx/accel.h>
#include <wx/menu.h>
#include <wx/statusbr.h>

#include "gui/own_controls.h"
#include "ide/shell/child_frame.h"
#include "ide/shell/editor_view.h"
#include "ide/shell/frame_bars.h"
#include "ide/shell/frame_documents.h"
#include "ide/shell/main_frame.h"
#include "ide/shell/output_bar.h"
#include "ide/workbench/frame_commands.h"

namespace tv::ide::shell {

namespace {

// Our two catch-all bindings cover this id range; any other binding on the
// frame for an id is another part's handler and comes first.
constexpr int kRouteFirst = 1;
constexpr int kRouteLast = 65535;

// The commands the active editor (or output pane) carries out.
bool routed_to_controller(int id) {
  switch (id) {
    case cmd::kUndo:
    case cmd::kCut:
    case cmd::kCopy:
    case cmd::kPaste:
    case cmd::kSelectAll:
    case cmd::kFind:
    case cmd::kReplace:
    case cmd::kEditorBackspace:
    case cmd::kToggleBookmark:
    case cmd::kChangeFontOrColor:
      return true;
    default:
      return false;
  }
}

// The bookmark and search-mark walks (the frame's state, from the active view).
bool mark_command(int id) {
  switch (id) {
    case cmd::kNextBookmark:
    case cmd::kPreviousBookmark:
    case cmd::kClearAllBookmarks:
    case cmd::kNextSearchMark:
    case cmd::kPreviousSearchMark:
    case cmd::kClearSearchMarks:
      return true;
    default:
      return false;
  }
}

int wx_key(const std::string& name) {
  if (name.size() == 1) return name[0];
  if (name == "Backspace") return WXK_BACK;
  if (name == "Esc") return WXK_ESCAPE;
  if (name.size() >= 2 && name[0] == 'F') return WXK_F1 + std::stoi(name.substr(1)) - 1;
  return 0;
}

int wx_modifiers(uint32_t modifiers) {
  int flags = wxACCEL_NORMAL;
  if ((modifiers & kKeyAlt) != 0) flags |= wxACCEL_ALT;
  if ((modifiers & kKeyShift) != 0) flags |= wxACCEL_SHIFT;
  if ((modifiers & kKeyCtrl) != 0) flags |= wxACCEL_CTRL;
  return flags;
}

}  // namespace

CFrameBars::CFrameBars(CMainFrame* frame) : frame_(frame) {
  BuildMenuBar();
  BuildAccelerators();
  for (size_t i = 0; i < toolbars_.size(); ++i) {
    toolbars_[i] = BuildToolbar(i);
    AddToolbarPane(i);
  }
  BuildStatusBar();
  LoadBarState();
  frame_->aui_.Update();
  ApplyPlacement();
  frame_->Bind(wxEVT_MENU, &CFrameBars::OnMenu, this, kRouteFirst, kRouteLast);
  frame_->Bind(wxEVT_UPDATE_UI, &CFrameBars::OnUpdateUI, this, kRouteFirst, kRouteLast);
  frame_->Bind(wxEVT_CLOSE_WINDOW, &CFrameBars::OnClose, this);
  frame_->Bind(wxEVT_SIZE, &CFrameBars::OnSize, this);
  frame_->Bind(wxEVT_MOVE, &CFrameBars::OnMove, this);
  frame_->Bind(wxEVT_IDLE, &CFrameBars::OnIdle, this);
  macroFlagTimer_.Bind(wxEVT_TIMER, [this](wxTimerEvent&) { macroError_ = false; });
  macroMessageTimer_.Bind(wxEVT_TIMER, [this](wxTimerEvent&) {
    (void)frame_->boxes().message_box(kMacroAbortedText, MessageButtons::kOk, MessageIcon::kWarning);
  });
}

CFrameBars::~CFrameBars() {
  // The frame outlives this object while its windows go: nothing may call
  // back here, so the bindings go and the toolbars (whose combos call back)
  // go first.
  frame_->Unbind(wxEVT_MENU, &CFrameBars::OnMenu, this, kRouteFirst, kRouteLast);
  frame_->Unbind(wxEVT_UPDATE_UI, &CFrameBars::OnUpdateUI, this, kRouteFirst, kRouteLast);
  frame_->Unbind(wxEVT_CLOSE_WINDOW, &CFrameBars::OnClose, this);
  frame_->Unbind(wxEVT_SIZE, &CFrameBars::OnSize, this);
  frame_->Unbind(wxEVT_MOVE, &CFrameBars::OnMove, this);
  frame_->Unbind(wxEVT_IDLE, &CFrameBars::OnIdle, this);
  for (CCustToolBar*& bar : toolbars_) {
    frame_->aui_.DetachPane(bar);
    bar->Destroy();
    bar = nullptr;
  }
}

void CFrameBars::BuildMenuBar() {
  auto* bar = new wxMenuBar;
  for (const FrameMenu& menu : frame_menus()) {
    auto* m = new wxMenu;
    for (const FrameMenuItem& item : menu.items) {
      if (item.id == 0) {
        m->AppendSeparator();
        continue;
      }
      // The label as the resource holds it; the shortcut in the toolkit's
      // own spelling ("alt/R" is "Alt+R" to it), so the key shows.
      wxString text = wxString::FromUTF8(std::string(menu_text_label(item.text)));
      const KeyChord key = menu_text_key(item.text);
      if (!key.key.empty()) text += "\t" + wxString::FromUTF8(key_chord_text(key));
      if (item.id == cmd::kRecentFileFirst) {
        // The recent files' own menu, filled by the frame's documents with
        // one numbered entry a file.
        m->Append(toolkit_menu_id(item.id), text, new wxMenu);
        continue;
      }
      m->Append(toolkit_menu_id(item.id), text, wxEmptyString, item.check ? wxITEM_CHECK : wxITEM_NORMAL);
    }
    bar->Append(m, wxString::FromUTF8(menu.title));
  }
  frame_->SetMenuBar(bar);
}

void CFrameBars::BuildAccelerators() {
  std::vector<wxAcceleratorEntry> entries;
  for (const FrameAccelerator& row : frame_accelerators()) {
    if (!row.installed) continue;
    entries.emplace_back(wx_modifiers(row.key.modifiers), wx_key(row.key.key), row.command);
  }
  frame_->SetAcceleratorTable(wxAcceleratorTable(static_cast<int>(entries.size()), entries.data()));
}

bool CFrameBars::HandledElsewhere(wxEventType type, int id) const {
  // The frame's dynamic bindings, read through the toolkit's iteration
  // (Bind has no "is there a handler" query): an exact id or a range other
  // than our own catch-all.
  size_t cookie = 0;
  for (wxDynamicEventTableEntry* e = frame_->GetFirstDynamicEntry(cookie); e != nullptr;
       e = frame_->GetNextDynamicEntry(cookie)) {
    if (e->m_eventType != type || e->m_id == wxID_ANY) continue;
    const int last = e->m_lastId == wxID_ANY ? e->m_id : e->m_lastId;
    if (e->m_id == kRouteFirst && last == kRouteLast) continue;
    if (id >= e->m_id && id <= last) return true;
  }
  return false;
}

bool CFrameBars::FocusInCombo() const {
  for (wxWindow* w = wxWindow::FindFocus(); w != nullptr; w = w->GetParent())
    if (w == findCombo_ || w == routineCombo_) return true;
  return false;
}

bool CFrameBars::OwnCommand(int id, bool* enabled, bool* checked) const {
  *checked = false;
  CTVDevView* view = frame_->activeController();
  const FrameState& state = frame_->state();
  if (routed_to_controller(id)) {
    // A bookmark belongs in a document, not in an output pane.
    *enabled = view != nullptr && view->controller().IsCommandEnabled(id) &&
               (id != cmd::kToggleBookmark || state.active_pane.empty());
    return true;
  }
  if (mark_command(id)) {
    const bool search = id == cmd::kNextSearchMark || id == cmd::kPreviousSearchMark || id == cmd::kClearSearchMarks;
    *enabled = view != nullptr && state.active_pane.empty() &&
               !(search ? state.search_marks.empty() : state.bookmarks.empty());
    return true;
  }
  switch (id) {
    case cmd::kStatusBar:
      *enabled = true;
      *checked = frame_->GetStatusBar() != nullptr && frame_->GetStatusBar()->IsShown();
      return true;
    case cmd::kResultsWindow:
      *enabled = true;
      *checked = frame_->aui_.GetPane("output").IsShown();
      return true;
    case cmd::kWorkbookMode:
      // Documents are always tabs of the workbook.
      *enabled = false;
      *checked = true;
      return true;
    case cmd::kResetToolbars:
    case cmd::kToolbarDialog:
    case cmd::kCustomizeToolbars:
    case cmd::kFindDirection:
    case cmd::kFindCombo:
    case cmd::kRoutineCombo:
    case cmd::kExit:
      *enabled = true;
      return true;
    case cmd::kMaximizeAll:
      *enabled = frame_->notebook_->GetPageCount() > 0;
      return true;
    case cmd::kSave:
      *enabled = frame_->notebook_->GetSelection() != wxNOT_FOUND;
      return true;
    case cmd::kValidate:
      *enabled = !frame_->run_in_progress() &&
                 (frame_->notebook_->GetPageCount() > 0 || !state.main_source_path.empty());
      return true;
    case kToolbarDivider:
      *enabled = false;
      return true;
    default:
      return false;
  }
}

void CFrameBars::OnUpdateUI(wxUpdateUIEvent& event) {
  const int id = event.GetId();
  if (const int command = command_of_toolkit_menu_id(id); command != id) {
    // A menu item's shifted id: its command's update, handed back.
    wxUpdateUIEvent update(command);
    update.SetEventObject(event.GetEventObject());
    frame_->ProcessWindowEvent(update);
    if (update.GetSetEnabled()) event.Enable(update.GetEnabled());
    if (update.GetSetChecked()) event.Check(update.GetChecked());
    if (update.GetSetText()) event.SetText(update.GetText());
    return;
  }
  // A window's update of itself (the toolbars carry command-like ids): not
  // a command.
  if (const auto* window = dynamic_cast<wxWindow*>(event.GetEventObject()); window != nullptr && window->GetId() == id) {
    event.Skip();
    return;
  }
  if (HandledElsewhere(wxEVT_UPDATE_UI, id)) {
    event.Skip();
    return;
  }
  bool enabled = false;
  bool checked = false;
  if (!HandledElsewhere(wxEVT_MENU, id) && OwnCommand(id, &enabled, &checked)) {
    event.Enable(enabled);
    if (const FrameMenuItem* item = find_frame_menu_item(id); item != nullptr && item->check) event.Check(checked);
    return;
  }
  // Another part's command with no rule of its own is enabled; a command
  // nobody handles yet shows disabled.
  if (find_frame_menu_item(id) == nullptr && !HandledElsewhere(wxEVT_MENU, id)) {
    bool on_toolbar = false;
    for (const FrameToolbar& bar : frame_toolbars())
      for (int32_t b : bar.buttons) on_toolbar = on_toolbar || b == id;
    if (!on_toolbar) {
      event.Skip();   // not one of the frame's commands (a window's own control)
      return;
    }
  }
  event.Enable(HandledElsewhere(wxEVT_MENU, id));
}

void CFrameBars::OnMenu(wxCommandEvent& event) {
  const int id = event.GetId();
  if (const int command = command_of_toolkit_menu_id(id); command != id) {
    // A menu item's shifted id: the command goes round the frame's handlers.
    wxCommandEvent run(wxEVT_MENU, command);
    run.SetEventObject(event.GetEventObject());
    run.SetInt(event.GetInt());
    frame_->ProcessWindowEvent(run);
    return;
  }
  bool enabled = false;
  bool checked = false;
  if (HandledElsewhere(wxEVT_MENU, id) || !OwnCommand(id, &enabled, &checked)) {
    event.Skip();
    return;
  }
  // The editor's keys of the accelerator table typed into a combo stay the
  // combo's (unhandled, the key goes on to it).
  if ((routed_to_controller(id) || mark_command(id)) && FocusInCombo()) {
    event.Skip();
    return;
  }
  if (!enabled) return;   // an accelerator of a disabled command does nothing
  RunOwnCommand(id);
}

void CFrameBars::RunOwnCommand(int id) {
  CTVDevView* view = frame_->activeController();
  if (routed_to_controller(id)) {
    (void)view->controller().ExecuteCommand(id);
    view->Refresh(false);
    return;
  }
  if (mark_command(id)) {
    (void)frame_->RunMarkCommand(view, id);
    return;
  }
  switch (id) {
    case cmd::kStatusBar: {
      wxStatusBar* bar = frame_->GetStatusBar();
      bar->Show(!bar->IsShown());
      frame_->SendSizeEvent();
      break;
    }
    case cmd::kResultsWindow: {
      wxAuiPaneInfo& pane = frame_->aui_.GetPane("output");
      pane.Show(!pane.IsShown());
      frame_->aui_.Update();
      break;
    }
    case cmd::kResetToolbars:
      if (frame_->boxes().message_box(kResetToolbarsQuestion, MessageButtons::kYesNo, MessageIcon::kQuestion) ==
          kIdYes)
        ResetToolbars();
      break;
    case cmd::kToolbarDialog:
      ShowToolbarsDialog();
      break;
    case cmd::kCustomizeToolbars:
      ShowCustomizeDialog();
      break;
    case cmd::kFindDirection:
      SetSearchDirection(!searchUp_);
      break;
    case cmd::kMaximizeAll:
      // Every document window of the workbook is shown whole in its tab:
      // each is maximised already, and the active one stays active.
      break;
    case cmd::kSave: {
      auto* child = static_cast<CChildFrame*>(frame_->notebook_->GetPage(
          static_cast<size_t>(frame_->notebook_->GetSelection())));
      (void)child->Save();   // a failure was shown
      frame_->UpdateTabLabel(child);
      frame_->documents().FinishSaveLater(child->doc().id(), true);
      break;
    }
    case cmd::kValidate:
      frame_->RunTV4GL(kVerbValidate);
      break;
    case cmd::kExit:
      frame_->Close();
      break;
    default:
      break;
  }
}

void CFrameBars::StartTimers() {
  macroError_ = true;
  macroFlagTimer_.StartOnce(kMacroErrorFlagMs);
  macroMessageTimer_.StartOnce(kMacroErrorMessageMs);
}

}  // namespace tv::ide::shell
