// The frame's colour status bar: ten panes, the indicators drawn from the
// frame's and the active editor's state whenever the frame is idle.
#include <wx/settings.h>
#include <wx/utils.h>

#include "gui/own_controls.h"
#include "ide/shell/editor_view.h"
#include "ide/shell/frame_bars.h"
#include "ide/shell/main_frame.h"
#include "ide/shell/tvdev_host.h"

namespace tv::ide::shell {

namespace {

wxColour colour_of(uint32_t colorref) {
  return wxColour(colorref & 0xFF, (colorref >> 8) & 0xFF, (colorref >> 16) & 0xFF);
}

constexpr int kPanePadding = 8;   // pixels beside a pane's text

}  // namespace

void CFrameBars::BuildStatusBar() {
  const std::span<const StatusPane> panes = frame_status_panes();
  std::vector<int> widths;
  for (const StatusPane& p : panes) {
    if (*p.widest == '\0') {
      widths.push_back(-1);
      continue;
    }
    widths.push_back(frame_->GetTextExtent(wxString::FromUTF8(p.widest)).x * p.width_factor + kPanePadding);
  }
  status_ = new gui::ColorStatusBar(frame_, widths);
  for (size_t i = 0; i < panes.size(); ++i) status_->pane(i).fill = true;
  frame_->SetStatusBar(status_);
  looks_.assign(panes.size(), IndicatorLook{});
}

void CFrameBars::UpdateIndicators() {
  IndicatorState state;
  CTVDevView* view = frame_->activeController();
  state.editor_focused = view != nullptr && frame_->state().active_pane.empty();
  state.macro_error = macroError_;
  state.caps_lock = wxGetKeyState(WXK_CAPITAL);
  state.num_lock = wxGetKeyState(WXK_NUMLOCK);
  state.overstrike = state.editor_focused && view->model()->GetOverstrike();
  // The gold flag and the focused editor's macro recording, find definition
  // and select mode; the keystroke journal's come with the journal.
  state.gold = tvdev_host(frame_).gold();
  if (state.editor_focused) {
    const TVDevController& c = view->controller();
    state.recording_macro = c.recording();
    state.defining_find = c.define_find_mode();
    state.select_mode = c.select_mode();
  }
  const std::span<const StatusPane> panes = frame_status_panes();
  bool changed = false;
  for (size_t i = 2; i < panes.size(); ++i) {
    const IndicatorLook look = indicator_look(panes[i].id, state);
    if (look == looks_[i]) continue;
    looks_[i] = look;
    gui::StatusPaneInfo& info = status_->pane(i);
    info.background =
        look.coloured ? colour_of(look.background) : wxSystemSettings::GetColour(wxSYS_COLOUR_MENU);
    info.text = look.coloured ? colour_of(look.text_colour) : wxSystemSettings::GetColour(wxSYS_COLOUR_MENUTEXT);
    status_->SetStatusText(wxString::FromUTF8(look.text.data(), look.text.size()), static_cast<int>(i));
    changed = true;
  }
  if (changed) status_->Refresh(false);
}

void CFrameBars::OnIdle(wxIdleEvent& event) {
  UpdateIndicators();
  event.Skip();
}

}  // namespace tv::ide::shell
