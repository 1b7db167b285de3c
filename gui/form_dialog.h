// CDialogBox: the dialog box of INPUT DIALOGBOX. It shows a parsed markup
// form (request 7087): the control list is built and placed by the form
// layout (form_layout.h), whose host this dialog is; the user's keys, clicks
// and focus changes run here; OK writes the answer ("NAME=value" pairs joined
// by character 26, in element order) into the waiting request, and every end
// tells the main frame (message 7089), which releases the interpreter thread.
// A form with PERSIST stays up after its answer and is refilled in place by
// the next form (Start). VALID checks and CALL routines run here, on the
// window thread, while the interpreter thread waits.
// Thread safety: window thread only.
#pragma once

#include <wx/dialog.h>
#include <wx/scrolwin.h>
#include <wx/timer.h>

#include <map>
#include <tuple>
#include <memory>
#include <string>
#include <vector>

#include "console/markup_dialog.h"
#include "gui/control_entry.h"
#include "gui/form_layout.h"

namespace tv::gui {

class CTRVMainFrame;

class CDialogBox final : public wxDialog, public FormLayoutHost {
 public:
  CDialogBox(CTRVMainFrame& frame, console::FormDialogRequest* request);
  ~CDialogBox() override;

  // OnInitDialog: builds, places and shows the form.
  void OnInitDialog();
  // Refills the open dialog with a new form (PERSIST).
  void Start(console::FormDialogRequest* request);
  // Message 7086: the keys typed before the dialog came up.
  void ReplayTypeAhead();
  // After a persisting dialog's answer: its submit and reset buttons are disabled.
  void DisableButtons();
  bool persists() const { return persist_; }
  // Forgets the request without ending it (the frame released it).
  void Detach() {
    request_ = nullptr;
    ended_ = true;
    timeout_.Stop();
  }

  // The three ends.
  void OnOK();
  void OnCancel();
  void FinishDialog(bool keep);
  // Writes the answer; false (nothing written, the focus on the refused
  // control) when a VALID check refuses a value.
  bool BuildAnswer(const ControlEntry* clicked);
  // A console key code (9 Tab, 139 Shift+Tab, 13, 168..171 arrows, 172.. F keys).
  bool HandleKey(int32_t code);
  void OnTab(bool back);
  // The arrow keys in a radio group; false when the focused control keeps them.
  bool ArrowKey(bool forward);
  void OnEnter();
  void ResetValues();
  void FocusEntry(ControlEntry& entry);
  void ScrollIntoView(wxWindow* control);

  // Ctrl+C with a selection rectangle: the texts of the fields and statics
  // it covers go to the clipboard (lines joined by line feeds, pieces of a
  // line by a blank); then the rectangle is erased. False when no rectangle
  // was drawn.
  bool CopySelection();

  // Notifications from the controls.
  void ControlCommand(ControlEntry& entry);
  // A control gained or lost the focus; `other` is the window that lost or
  // takes it. Losing it to a window outside the dialog (another window was
  // activated) runs no checks: they run when the focus moves on inside.
  void ControlFocus(ControlEntry& entry, bool gained, wxWindow* other = nullptr);
  void ImageClicked(ControlEntry& entry);
  void LinkClicked(ControlEntry& entry);
  void RestartTimeout();

  // For the tests: the controls and the layout.
  FormControls& controls() { return controls_; }
  FormLayout& layout() { return *layout_; }
  wxScrolledWindow* canvas() const { return canvas_; }
  // The entry whose window (or drop-down child) is `w`, or null.
  ControlEntry* EntryOf(const wxWindow* w);

  // FormLayoutHost.
  FontMetrics font_metrics(const FontKey& font) override;
  TextSize text_extent(const FontKey& font, std::string_view text) override;
  TextSize default_text_extent(std::string_view text) override;
  TextSize picture_size(ControlEntry& entry) override;
  SystemMetrics system_metrics() override;
  std::unique_ptr<FormControl> make_control(const ControlEntry& entry, ControlKind kind, bool in_link) override;
  void create_window(FormControls& controls, ControlEntry& entry, const FontKey& font) override;
  void create_colour_block(ControlEntry& entry, const Rect32& rect) override;
  FramePlacement frame_placement() override;
  void set_scroll_bars(const ScrollGeometry& geometry) override;
  void place_dialog(const Rect32& screen, bool on_top) override;
  void set_sort_marker(ControlEntry& marker, SortMarker picture) override;
  std::string window_text(const ControlEntry& entry) override;
  void begin_moves(int32_t count) override;
  void move_window(ControlEntry& entry, const Rect32& rect) override;
  void end_moves() override;
  void debug_print(std::string_view text) override;

  // The font of the cache for a key.
  const wxFont& FontOf(const FontKey& key);

 private:
  void Init(console::FormDialogRequest* request);
  void FitToWorkArea();
  void Build();
  void ShowForm(bool refill);
  void End(bool ok);
  bool ValidateEntry(ControlEntry& entry);
  bool RunCall(ControlEntry& entry);
  void Submit() { OnOK(); }
  void OnCharHook(wxKeyEvent& event);
  void OnClose(wxCloseEvent& event);
  void OnTimeout(wxTimerEvent& event);
  void SetWindowTextPlain(ControlEntry& entry, const std::string& text);
  std::string ControlText(const ControlEntry& entry);
  void CheckRadio(ControlEntry& entry);
  bool Accepting() const;
  void FreeControls(FormControls& old);

  CTRVMainFrame& frame_;
  console::FormDialogRequest* request_ = nullptr;
  console::FormHead* form_ = nullptr;
  FormControls controls_;
  std::unique_ptr<FormLayout> layout_;
  wxScrolledWindow* canvas_ = nullptr;
  std::map<std::tuple<int, int, int, int, int>, wxFont> fonts_;
  int32_t basePoints_ = 10;
  int32_t width_ = 0, height_ = 0;
  uint32_t bkColor_ = 0;
  wxImage backPicture_;
  ControlEntry* focusCtrl_ = nullptr;
  bool building_ = true;
  bool replaying_ = false, finishPending_ = false, finishIsOK_ = false;
  bool submitPending_ = false;
  bool ended_ = false;
  bool refocusing_ = false;
  bool persist_ = false;
  int32_t lastKey_ = 13;
  ControlEntry* clickedImage_ = nullptr;
  // The mouse selection rectangle, in content (unscrolled) coordinates.
  bool selShown_ = false, dragging_ = false;
  wxPoint selStart_, selEnd_;
  wxTimer timeout_;
};

// The main frame's handlers: 7087 (a form or file dialog; waited) and 7089
// (the form dialog ended), and 7086 sent to the dialog after it was made.
uint32_t frame$form_dialog(CTRVMainFrame& frame, uint64_t wparam, uint64_t lparam);
uint32_t frame$form_dialog_done(CTRVMainFrame& frame, uint64_t wparam, uint64_t lparam);
// A cancel of every waiting request (the frame's close, its cancel command):
// the dialog that is up goes, without an answer, before the request it
// serves is released.
void form_dialog$cancel();
// The form dialog that is up, or null (tests).
CDialogBox* form_dialog();
// The frame accepts input for the form dialog (set by 7087, cleared by 7089).
bool form_dialog$accepts_input();

}  // namespace tv::gui
