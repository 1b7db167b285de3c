// CFrameBars: the main frame's bars and command routing: the menu bar and
// the accelerator table built from ide/workbench/frame_bars.h, the four
// toolbars (wxAuiToolBar panes in two rows below the menu bar, moved only
// with Ctrl held) with the find and go-to-routine combos, the colour status
// bar with its ten panes, the update-UI rule that disables every command no
// handler takes, the frame's own commands (Results Window, Status Bar,
// Reset and Customize Toolbars, Maximize All, the search direction), the
// macro-error timers, and the window placement and bar state kept in the
// profile. Handlers of other parts bind wxEVT_MENU for their ids on the frame
// and take precedence over anything here. Window thread only.
#pragma once

#include <wx/aui/auibar.h>
#include <wx/combobox.h>
#include <wx/timer.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "ide/workbench/frame_bars.h"

namespace tv::gui {
class ColorStatusBar;
}

namespace tv::ide::shell {

class CMainFrame;

// CCustToolBar: a toolbar whose docked form is dragged by its gripper only
// while Ctrl is held. A double-click on a docked toolbar's gripper floats it
// where it last floated (the first time: where it stands); a double-click on
// a floating toolbar off its buttons docks it back where it was docked.
class CCustToolBar : public wxAuiToolBar {
 public:
  CCustToolBar(wxWindow* parent, int id);

 private:
  void OnLeftDown(wxMouseEvent& event);
  void OnLeftDoubleClick(wxMouseEvent& event);
  bool OnGripper(const wxPoint& point) const;
};

class CFrameBars {
 public:
  // Builds the bars into `frame` (its wxAuiManager already holds the
  // documents and the output bar), loads the bar state and the placement.
  explicit CFrameBars(CMainFrame* frame);
  ~CFrameBars();
  CFrameBars(const CFrameBars&) = delete;
  CFrameBars& operator=(const CFrameBars&) = delete;

  // StartTimers: a macro stopped because of an error: the "ERR" indicator
  // for 5 seconds and, 50 ms from now, the warning.
  void StartTimers();
  // ResetToolbars: the default toolbars in their default places (no
  // question; the command asks first).
  void ResetToolbars();
  // The search direction of the find combo (true: up).
  bool search_up() const { return searchUp_; }
  void set_search_down(bool down) { SetSearchDirection(!down); }
  wxComboBox* find_combo() const { return findCombo_; }
  wxComboBox* routine_combo() const { return routineCombo_; }
  CCustToolBar* toolbar(size_t i) const { return toolbars_[i]; }
  // The Find in Files button shows "Stop Find in Files" while a search runs.
  void SetFindInFilesRunning(bool running);
  // Enter, F3 (or Shift+F3: `reverse`) in the find combo.
  void FindFromCombo(bool reverse = false);

 private:
  void BuildMenuBar();
  void BuildAccelerators();
  CCustToolBar* BuildToolbar(size_t index);
  void AddToolbarPane(size_t index);
  void BuildStatusBar();
  void LoadBarState();
  void ApplyPlacement();
  void SaveState();

  // The Toolbar command's dialog (show or hide each toolbar; its
  // "Customize..." leads on to Customize Toolbars) and the Customize sheet
  // (a toolbars page and a commands page: each group's buttons on or off).
  void ShowToolbarsDialog();
  void ShowCustomizeDialog();
  // Toolbar `index` made again from its buttons less the hidden ones, in
  // the place it has.
  void RebuildToolbar(size_t index);

  void OnMenu(wxCommandEvent& event);
  void OnUpdateUI(wxUpdateUIEvent& event);
  void OnClose(wxCloseEvent& event);
  void OnSize(wxSizeEvent& event);
  void OnMove(wxMoveEvent& event);
  void OnIdle(wxIdleEvent& event);
  void OnBarsContextMenu(wxContextMenuEvent& event);
  void OnFindComboEnter(wxCommandEvent& event);
  // The routine combo (frame_routines.cpp): its list made when it drops
  // down, a chosen name gone to.
  void OnRoutineComboSelected(wxCommandEvent& event);
  void OnRoutineComboDropdown(wxCommandEvent& event);

  // Whether a handler other than ours is bound on the frame for `id`.
  bool HandledElsewhere(wxEventType type, int id) const;
  // The enabled state of the commands handled here; false for the others.
  bool OwnCommand(int id, bool* enabled, bool* checked) const;
  void RunOwnCommand(int id);
  bool FocusInCombo() const;
  void SetSearchDirection(bool up);
  void UpdateIndicators();

  CMainFrame* frame_;
  std::array<CCustToolBar*, 4> toolbars_{};
  wxComboBox* findCombo_ = nullptr;
  wxComboBox* routineCombo_ = nullptr;
  gui::ColorStatusBar* status_ = nullptr;
  std::array<std::vector<int32_t>, 4> hidden_;   // per toolbar: the buttons taken off it
  std::vector<std::string> findHistory_;   // the find combo's list, newest first
  bool searchUp_ = false;
  bool macroError_ = false;
  wxTimer macroFlagTimer_;      // clears the macro-error flag
  wxTimer macroMessageTimer_;   // shows the warning
  wxRect normalRect_;           // the window's rectangle when last neither maximised nor minimised
  std::string placementText_;   // the profile's placement as read (kept when closing minimised)
  std::vector<IndicatorLook> looks_;   // per status pane, as last drawn
};

}  // namespace tv::ide::shell
