// The frame's four toolbars with their combos, the Ctrl rule of their
// grippers, the reset, and what the profile keeps of the frame: the bar
// layout ("TVDevBarState") and the window placement.
#include <wx/dcmemory.h>
#include <wx/display.h>
#include <wx/menu.h>
#include <wx/statusbr.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "common/settings_file.h"
#include "ide/shell/editor_view.h"
#include "ide/shell/find_host.h"
#include "ide/shell/frame_bars.h"
#include "ide/shell/main_frame.h"
#include "ide/workbench/frame_commands.h"
#include "ide/workbench/window_placement.h"

namespace tv::ide::shell {

namespace {

constexpr int kImageWidth = 16;
constexpr int kImageHeight = 15;

// A button's image: a small face with the command's initials in the colour
// of its toolbar, an arrow for the search direction, a bar for the divider.
wxBitmap button_image(int32_t id, const wxColour& colour) {
  wxBitmap bitmap(kImageWidth, kImageHeight, 24);
  wxMemoryDC dc(bitmap);
  dc.SetBackground(wxBrush(wxColour(240, 240, 240)));
  dc.Clear();
  if (id == kToolbarDivider) {
    dc.SetPen(wxPen(wxColour(128, 128, 128)));
    dc.DrawLine(7, 1, 7, kImageHeight - 1);
    dc.SetPen(wxPen(*wxWHITE));
    dc.DrawLine(8, 1, 8, kImageHeight - 1);
  } else if (id == cmd::kFindDirection || id == kSearchDirectionUp) {
    dc.SetPen(wxPen(colour));
    dc.SetBrush(wxBrush(colour));
    const bool up = id == kSearchDirectionUp;
    const wxPoint down_arrow[3] = {{3, 5}, {13, 5}, {8, 12}};
    const wxPoint up_arrow[3] = {{3, 10}, {13, 10}, {8, 3}};
    dc.DrawPolygon(3, up ? up_arrow : down_arrow);
  } else {
    dc.SetPen(wxPen(colour.ChangeLightness(60)));
    dc.SetBrush(wxBrush(colour));
    dc.DrawRoundedRectangle(0, 0, kImageWidth, kImageHeight, 3);
    std::string initials;
    bool start = true;
    for (const char* p = toolbar_button_tip(id); *p != '\0' && initials.size() < 2; ++p) {
      if (start && *p != ' ') initials += *p;
      start = *p == ' ';
    }
    dc.SetFont(wxFont(wxFontInfo(6).Family(wxFONTFAMILY_SWISS).Bold()));
    dc.SetTextForeground(*wxWHITE);
    const wxSize extent = dc.GetTextExtent(initials);
    dc.DrawText(initials, (kImageWidth - extent.x) / 2, (kImageHeight - extent.y) / 2);
  }
  dc.SelectObject(wxNullBitmap);
  return bitmap;
}

const wxColour kToolbarColours[4] = {{0, 96, 160}, {160, 96, 0}, {0, 128, 64}, {128, 0, 96}};

std::vector<PlacementRect> screen_areas() {
  std::vector<PlacementRect> screens;
  for (unsigned i = 0; i < wxDisplay::GetCount(); ++i) {
    const wxRect r = wxDisplay(i).GetClientArea();
    screens.push_back({r.x, r.y, r.x + r.width, r.y + r.height});
  }
  return screens;
}

}  // namespace

CCustToolBar::CCustToolBar(wxWindow* parent, int id)
    : wxAuiToolBar(parent, id, wxDefaultPosition, wxDefaultSize,
                   wxAUI_TB_DEFAULT_STYLE | wxAUI_TB_GRIPPER | wxAUI_TB_HORIZONTAL) {
  // Bound on the toolbar itself: it runs before the toolbar's own press
  // handling, which starts the drag of a pressed gripper.
  Bind(wxEVT_LEFT_DOWN, &CCustToolBar::OnLeftDown, this);
  Bind(wxEVT_LEFT_DCLICK, &CCustToolBar::OnLeftDoubleClick, this);
}

bool CCustToolBar::OnGripper(const wxPoint& point) const {
  return m_gripperSizerItem != nullptr && m_gripperSizerItem->IsShown() &&
         m_gripperSizerItem->GetRect().Contains(point);
}

void CCustToolBar::OnLeftDoubleClick(wxMouseEvent& event) {
  wxAuiManager* manager = wxAuiManager::GetManager(this);
  if (manager == nullptr || !manager->GetPane(this).IsOk()) {
    event.Skip();
    return;
  }
  wxAuiPaneInfo& pane = manager->GetPane(this);
  if (pane.IsDocked() && OnGripper(event.GetPosition())) {
    if (pane.floating_pos == wxDefaultPosition) pane.FloatingPosition(ClientToScreen(wxPoint(0, 0)));
    pane.Float();
  } else if (pane.IsFloating() && FindToolByPosition(event.GetX(), event.GetY()) == nullptr) {
    // The pane kept its dock direction, layer, row and position.
    pane.Dock();
  } else {
    event.Skip();
    return;
  }
  manager->Update();
}

void CCustToolBar::OnLeftDown(wxMouseEvent& event) {
  if (OnGripper(event.GetPosition())) {
    wxAuiManager* manager = wxAuiManager::GetManager(this);
    const bool docked = manager != nullptr && manager->GetPane(this).IsOk() && manager->GetPane(this).IsDocked();
    if (!toolbar_drag_allowed(docked, event.ControlDown())) return;   // the press goes no further
  }
  event.Skip();
}

CCustToolBar* CFrameBars::BuildToolbar(size_t index) {
  const FrameToolbar& spec = frame_toolbars()[index];
  auto* bar = new CCustToolBar(frame_, wxID_ANY);   // window ids stay below 32767: the toolbar's own is not kept
  bar->SetToolBitmapSize(wxSize(kImageWidth, kImageHeight));
  const std::vector<int32_t>& hidden = hidden_[index];
  for (int32_t id : spec.buttons) {
    if (id == kFindComboSpec.button) findCombo_ = nullptr;
    if (id == kRoutineComboSpec.button) routineCombo_ = nullptr;
    if (std::find(hidden.begin(), hidden.end(), id) != hidden.end()) continue;
    if (id == kFindComboSpec.button || id == kRoutineComboSpec.button) {
      const ToolbarCombo& c = id == kFindComboSpec.button ? kFindComboSpec : kRoutineComboSpec;
      long style = wxCB_DROPDOWN | wxVSCROLL;
      if (c.sorted) style |= wxCB_SORT;
      else style |= wxTE_PROCESS_ENTER;
      auto* combo = new wxComboBox(bar, wxID_ANY, wxEmptyString, wxDefaultPosition, wxSize(c.width, -1), 0,
                                   nullptr, style);
      if (c.sorted) {
        combo->Append(wxString::FromUTF8(kGoToRoutineEntry));
        combo->SetSelection(0);
        combo->Bind(wxEVT_COMBOBOX, &CFrameBars::OnRoutineComboSelected, this);
        combo->Bind(wxEVT_COMBOBOX_DROPDOWN, &CFrameBars::OnRoutineComboDropdown, this);
        routineCombo_ = combo;
      } else {
        for (const std::string& text : findHistory_) combo->Append(wxString::FromUTF8(text));
        combo->Bind(wxEVT_TEXT_ENTER, &CFrameBars::OnFindComboEnter, this);
        combo->Bind(wxEVT_KEY_DOWN, [this](wxKeyEvent& e) {
          // F3 searches like Enter; Shift+F3 the other way for this once.
          if (e.GetKeyCode() != WXK_F3) {
            e.Skip();
            return;
          }
          FindFromCombo(e.ShiftDown());
        });
        findCombo_ = combo;
      }
      bar->AddControl(combo, wxString::FromUTF8(toolbar_button_tip(id)));
      continue;
    }
    const int32_t image = id == cmd::kFindDirection && searchUp_ ? kSearchDirectionUp : id;
    bar->AddTool(id, wxString::FromUTF8(toolbar_button_tip(id)), button_image(image, kToolbarColours[index]),
                 wxString::FromUTF8(toolbar_button_tip(image)));
  }
  bar->Realize();
  // The bars' popup menu: its one item resets them.
  bar->Bind(wxEVT_RIGHT_UP, [this, bar](wxMouseEvent&) {
    // The choice runs once the popup is gone: the reset makes this toolbar
    // again, which must not happen inside its own popup.
    wxMenu menu;
    const int reset = toolkit_menu_id(cmd::kResetToolbars);
    menu.Append(reset, wxString::FromUTF8(kResetToolbarsItem));
    if (bar->GetPopupMenuSelectionFromUser(menu) != reset) return;
    frame_->CallAfter([frame = frame_] {
      wxCommandEvent run(wxEVT_MENU, cmd::kResetToolbars);
      frame->ProcessWindowEvent(run);
    });
  });
  return bar;
}

void CFrameBars::SetFindInFilesRunning(bool running) {
  const int32_t image = running ? kStopFindInFiles : cmd::kFindInFiles;
  for (size_t i = 0; i < toolbars_.size(); ++i) {
    CCustToolBar* bar = toolbars_[i];
    if (bar == nullptr || bar->FindTool(cmd::kFindInFiles) == nullptr) continue;
    bar->SetToolBitmap(cmd::kFindInFiles, button_image(image, kToolbarColours[i]));
    bar->SetToolShortHelp(cmd::kFindInFiles, wxString::FromUTF8(toolbar_button_tip(image)));
    bar->Refresh(false);
  }
}

void CFrameBars::AddToolbarPane(size_t index) {
  const FrameToolbar& spec = frame_toolbars()[index];
  frame_->aui_.AddPane(toolbars_[index], wxAuiPaneInfo()
                                             .Name(spec.title)
                                             .Caption(spec.title)
                                             .ToolbarPane()
                                             .Top()
                                             .Row(spec.row)
                                             .Position(spec.position)
                                             .LeftDockable(true)
                                             .RightDockable(true)
                                             .BottomDockable(true));
}

void CFrameBars::ResetToolbars() {
  // Each toolbar is made again with its default buttons and docked in its
  // place: File and Find on the row below the menu bar, Edit and Run below
  // them. (No toolbar of another id exists to close.)
  for (size_t i = 0; i < toolbars_.size(); ++i) {
    hidden_[i].clear();
    frame_->aui_.DetachPane(toolbars_[i]);
    toolbars_[i]->Destroy();
    toolbars_[i] = BuildToolbar(i);
    AddToolbarPane(i);
  }
  frame_->aui_.Update();
}

void CFrameBars::SetSearchDirection(bool up) {
  searchUp_ = up;
  frame_->state().search_down = !up;   // what F4 and the editor's Find next follow
  CCustToolBar* bar = toolbars_[1];
  const int32_t image = up ? kSearchDirectionUp : cmd::kFindDirection;
  bar->SetToolBitmap(cmd::kFindDirection, button_image(image, kToolbarColours[1]));
  bar->SetToolShortHelp(cmd::kFindDirection, wxString::FromUTF8(toolbar_button_tip(image)));
  bar->Refresh(false);
}

void CFrameBars::OnFindComboEnter(wxCommandEvent&) { FindFromCombo(); }

void CFrameBars::FindFromCombo(bool reverse) {
  // A find text being defined is finished (its unescaped form stays in the
  // box); otherwise the text goes on top of the history and the active
  // controller searches for it.
  if (findCombo_ == nullptr) return;
  CTVDevView* view = frame_->activeController();
  const bool defining = view != nullptr && view->controller().define_find_mode();
  if (defining) FindFromComboBox(frame_, reverse);
  const std::string text = findCombo_->GetValue().utf8_string();
  if (text.empty()) return;
  const size_t before = findHistory_.size();
  const bool known = std::find(findHistory_.begin(), findHistory_.end(), text) != findHistory_.end();
  const size_t at = add_combo_history(&findHistory_, text);
  if (!known) {
    findCombo_->Insert(wxString::FromUTF8(text), 0);
    if (before == kFindHistoryLimit) findCombo_->Delete(static_cast<unsigned>(findCombo_->GetCount() - 1));
  }
  findCombo_->SetSelection(static_cast<int>(at));
  if (!defining) FindFromComboBox(frame_, reverse);
}

void CFrameBars::LoadBarState() {
  const std::string& path = frame_->app_.profile.path();
  std::vector<common::ProfileEntry> entries;
  // First start: no saved layout, the defaults stand (the reset's layout).
  if (path.empty() || !common::profile_read_section(path, kBarStateSummary, &entries)) return;
  // The buttons taken off each toolbar first: the layout's sizes are those
  // of the toolbars as they were saved.
  for (const auto& [key, value] : entries) {
    for (size_t i = 0; i < toolbars_.size(); ++i) {
      if (key != "Hidden" + std::to_string(i)) continue;
      const std::span<const int32_t> buttons = frame_toolbars()[i].buttons;
      size_t at = 0;
      while (at < value.size()) {
        const size_t comma = std::min(value.find(',', at), value.size());
        const int32_t id = std::atoi(value.substr(at, comma - at).c_str());
        if (std::find(buttons.begin(), buttons.end(), id) != buttons.end()) hidden_[i].push_back(id);
        at = comma + 1;
      }
      if (hidden_[i].empty()) continue;
      frame_->aui_.DetachPane(toolbars_[i]);
      toolbars_[i]->Destroy();
      toolbars_[i] = BuildToolbar(i);
      AddToolbarPane(i);
    }
  }
  for (const auto& [key, value] : entries) {
    if (key == "StatusBar" && value == "0") frame_->GetStatusBar()->Hide();
    if (key != "Layout" || !bar_layout_text_ok(value)) continue;
    if (!frame_->aui_.LoadPerspective(wxString::FromUTF8(value), false)) continue;
    // The documents always show; a floating toolbar is kept on a screen.
    frame_->aui_.GetPane("documents").Show();
    const std::vector<PlacementRect> screens = screen_areas();
    for (CCustToolBar* bar : toolbars_) {
      wxAuiPaneInfo& pane = frame_->aui_.GetPane(bar);
      if (!pane.IsFloating()) continue;
      const wxSize size = pane.floating_size.IsFullySpecified() && pane.floating_size.x > 0 ? pane.floating_size
                                                                                           : bar->GetBestSize();
      const PlacementRect r = clamp_to_screens(
          {pane.floating_pos.x, pane.floating_pos.y, pane.floating_pos.x + std::max(1, size.x),
           pane.floating_pos.y + std::max(1, size.y)},
          screens);
      pane.FloatingPosition(r.left, r.top);
    }
  }
}

void CFrameBars::ApplyPlacement() {
  normalRect_ = frame_->GetRect();
  placementText_ = frame_->app_.profile.read("settings", "window placement", "");
  if (placementText_.empty()) {
    frame_->Maximize(true);
    return;
  }
  const std::optional<WindowPlacement> placement = parse_window_placement(placementText_);
  if (!placement) return;   // any other text is ignored
  const std::vector<PlacementRect> screens = screen_areas();
  const PlacementRect r = clamp_to_screens(placement->normal, screens);
  frame_->SetSize(r.left, r.top, r.width(), r.height());
  normalRect_ = wxRect(r.left, r.top, r.width(), r.height());
  if (placement->show == kShowMaximized) frame_->Maximize(true);
}

void CFrameBars::OnSize(wxSizeEvent& event) {
  if (!frame_->IsMaximized() && !frame_->IsIconized() && frame_->IsShown()) normalRect_ = frame_->GetRect();
  event.Skip();
}

void CFrameBars::OnMove(wxMoveEvent& event) {
  if (!frame_->IsMaximized() && !frame_->IsIconized() && frame_->IsShown()) normalRect_ = frame_->GetRect();
  event.Skip();
}

void CFrameBars::SaveState() {
  const std::string& path = frame_->app_.profile.path();
  if (path.empty()) return;
  std::vector<common::ProfileValue> values;
  if (!frame_->IsIconized()) {
    // A minimised window leaves the placement of the last close.
    WindowPlacement p;
    p.show = frame_->IsMaximized() ? kShowMaximized : kShowNormal;
    p.normal = {normalRect_.x, normalRect_.y, normalRect_.x + normalRect_.width, normalRect_.y + normalRect_.height};
    values.push_back({"settings", "window placement", format_window_placement(p)});
  }
  values.push_back({"settings", "force third toolbar row", "no"});
  (void)common::profile_write_values(path, values);   // a failed write loses the layout only
  const wxStatusBar* status = frame_->GetStatusBar();
  std::vector<common::ProfileEntry> entries = {{"Layout", frame_->aui_.SavePerspective().utf8_string()},
                                               {"StatusBar", status != nullptr && status->IsShown() ? "1" : "0"}};
  for (size_t i = 0; i < hidden_.size(); ++i) {
    if (hidden_[i].empty()) continue;
    std::string ids;
    for (int32_t id : hidden_[i]) ids += (ids.empty() ? "" : ",") + std::to_string(id);
    entries.emplace_back("Hidden" + std::to_string(i), ids);
  }
  (void)common::profile_write_section(path, kBarStateSummary, entries);
}

void CFrameBars::OnClose(wxCloseEvent& event) {
  SaveState();
  event.Skip();
}

}  // namespace tv::ide::shell
